// The assistants' door to the file fence: a file argument opened and checked
// once, the fence's refusals as the door's errors.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <string_view>

#include "mcp/call.h"
#include "shared/file_fence.h"

namespace scrivane::mcp {

// The fence's context for this host's data folder.
LocalFileContext local_file_context(const McpHost& host);

// Kind "denied" or "error", with the fence's text.
RpcError fence_error(FenceRefusal refusal);
template <class T>
RpcResult<T> fence_result(Fenced<T> fenced) {
  if (!fenced) return std::unexpected(fence_error(std::move(fenced).error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*fenced);
}

// The file argument `name` (required text, a local absolute path), opened
// and checked by the fence; the caller reads it only through the result.
RpcResult<FencedFile> read_local_file_arg(const Json& args, std::string_view name,
                                          std::span<const std::string_view> extensions, std::uint64_t limit,
                                          const LocalFileContext& context);

}  // namespace scrivane::mcp
