/*
 * Checks the arguments of the import tools and hands them to the export services that do the work.
 * Each arm first has read_local_file_arg check the named file against its extensions and size
 * limit, and turns a service error into an RPC error through to_rpc_result. Arguments are checked
 * one after another, so the first bad one decides the error the assistant gets.
 */
#include "services/mcp_host/import_tools.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "services/exports/io_records.h"
#include "services/exports/novel/novel_import.h"
#include "services/exports/novel/novel_split.h"
#include "services/exports/package/package_import.h"
#include "services/mcp_host/args.h"

namespace scrivane::mcp_host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNovelExtensions[] = {"txt", "md"};
// 64 MiB, shared by the preview and the import, so a file is not turned down for its size by one
// and accepted by the other.
constexpr std::uint64_t kNovelLimit = 64ull << 20;
constexpr std::string_view kPackageExtensions[] = {"zip"};
// Checked on the file's size before the archive is opened.
constexpr std::uint64_t kPackageLimit = 4ull << 30;

// Gets no database handle for the split: the chapters are only worked out and returned. The same
// path, rule and custom values can then be passed to import_novel.
RpcResult<Json> import_split_preview(const McpHost& host, const Json& args) {
  const std::string path =
      TRY_RPC(read_local_file_arg(args, "path", kNovelExtensions, kNovelLimit, local_file_context(host)));
  const std::string rule = TRY_RPC(required_text_arg(args, "rule"));
  const auto custom = get_str_arg(args, "custom");
  const auto previews = TRY_RPC(to_rpc_result(exports::preview_novel_split(fs::path(path), rule, custom)));
  return Json(exports::chapter_previews_to_json(previews));
}

RpcResult<Json> import_novel(const McpHost& host, const Json& args) {
  const std::string title = TRY_RPC(required_text_arg(args, "title"));
  const std::string path =
      TRY_RPC(read_local_file_arg(args, "path", kNovelExtensions, kNovelLimit, local_file_context(host)));
  const std::string rule = TRY_RPC(required_text_arg(args, "rule"));
  // Genre and custom may be missing; they are passed on as they come, while title and rule are
  // required.
  const auto genre = get_str_arg(args, "genre");
  const auto custom = get_str_arg(args, "custom");
  const auto id =
      TRY_RPC(to_rpc_result(exports::import_novel_text(host.state.db, title, genre, fs::path(path), rule, custom)));
  return Json{{"projectId", id}};
}

// Only the refusal of rpc_app_data_dir counts here; the folder it returns is dropped, and the
// import works from the service context.
RpcResult<Json> import_project_package(const McpHost& host, const Json& args) {
  const std::string src =
      TRY_RPC(read_local_file_arg(args, "src", kPackageExtensions, kPackageLimit, local_file_context(host)));
    TRY_RPC(rpc_app_data_dir(host));  // refused until the app registered its data folder
  const auto result = TRY_RPC(to_rpc_result(exports::import_project_package_zip(host.services(), src)));
  return Json(result.to_json());
}

}  // namespace

// None tells the dispatcher that the name belongs to no import tool. The caller goes unused, as
// the policy check has already run by then.
std::optional<RpcResult<Json>> run_import_tool(const McpHost& host, const RpcReq& req, const McpCaller&) {
  if (req.tool == "import_split_preview") return import_split_preview(host, req.args);
  if (req.tool == "import_novel") return import_novel(host, req.args);
  if (req.tool == "import_project_package") return import_project_package(host, req.args);
  return std::nullopt;
}

}  // namespace scrivane::mcp_host
