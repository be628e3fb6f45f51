/*
 * Takes a tool's file argument through three steps, required text, local absolute path, then the
 * fence's open, and the first failure becomes the RPC error returned.
 */
#include "mcp/local_files.h"

#include <string>

#include "mcp/args.h"

namespace scrivane::mcp {

// The scrivane:: prefix is needed: this function hides the outer one of the same name from plain
// lookup.
LocalFileContext local_file_context(const McpHost& host) { return scrivane::local_file_context(host.data_dir); }

RpcError fence_error(FenceRefusal refusal) {
  return RpcError{refusal.denied ? "denied" : "error", std::move(refusal.message)};
}

RpcResult<FencedFile> read_local_file_arg(const Json& args, std::string_view name,
                                          std::span<const std::string_view> extensions, std::uint64_t limit,
                                          const LocalFileContext& context) {
  const std::string given = TRY_RPC(required_text_arg(args, name));
  const std::string path = TRY_RPC(require_local_abs_path(given, name));
  return fence_result(open_fenced_file(path, name, extensions, limit, context));
}

}  // namespace scrivane::mcp
