#include "mcp/tool_arms.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "mcp/answer_paths.h"
#include "mcp/args.h"
#include "mcp/local_files.h"
#include "services/exports/io_records.h"
#include "services/exports/novel/novel_import.h"
#include "services/exports/novel/novel_split.h"
#include "services/exports/package/package_import.h"
#include "shared/text.h"

namespace scrivane::mcp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNovelExtensions[] = {"txt", "md"};
constexpr std::uint64_t kNovelLimit = 64ull << 20;
constexpr std::string_view kPackageExtensions[] = {"zip"};
// Checked on the file's size before the archive is opened.
constexpr std::uint64_t kPackageLimit = 4ull << 30;

// The split rule: the page's names, and the description's own word for the
// built-in chapter headings. Any other text would split silently by those
// headings, a result the caller did not ask for.
RpcResult<std::string> split_rule_arg(const Json& args) {
  std::string rule = TRY_RPC(required_text_arg(args, "rule"));
  for (std::string_view known : {"chapter", "blank", "regex", "markdown", "default", "默认"})
    if (rule == known) return rule;
  return rpc_error(fmt::format(
      "rule 只能是 chapter（按「第X章」，默认规则，也可写 default / 默认）/ blank（按空行）/ regex（按 custom 正则）/ "
      "markdown（按 # / ## 标题），收到「{}」",
      text::truncate_32_with_ellipsis(rule)));
}

// Written out, as every import: the file is read through the fence.
RpcResult<Json> import_split_preview(const McpHost& host, const Json& args, const McpCaller&) {
  const FencedFile file =
      TRY_RPC(read_local_file_arg(args, "path", kNovelExtensions, kNovelLimit, local_file_context(host)));
  const std::string rule = TRY_RPC(split_rule_arg(args));
  const auto custom = TRY_RPC(typed_text_arg(args, "custom"));
  const auto previews = TRY_RPC(exports::preview_novel_split(file.held(), rule, custom));
  return Json(exports::chapter_previews_to_json(previews));
}

// Written out: a fenced file and the split rule.
RpcResult<Json> import_novel(const McpHost& host, const Json& args, const McpCaller&) {
  const std::string title = TRY_RPC(required_text_arg(args, "title"));
  const FencedFile file =
      TRY_RPC(read_local_file_arg(args, "path", kNovelExtensions, kNovelLimit, local_file_context(host)));
  const std::string rule = TRY_RPC(split_rule_arg(args));
  const auto genre = TRY_RPC(typed_text_arg(args, "genre"));
  const auto custom = TRY_RPC(typed_text_arg(args, "custom"));
  const auto id =
      TRY_RPC(exports::import_novel_text(host.db(), title, genre, file.held(), rule, custom));
  return Json{{"projectId", id}};
}

// Written out: a fenced file, imported beside the data folder.
RpcResult<Json> import_project_package(const McpHost& host, const Json& args, const McpCaller&) {
  const FencedFile file =
      TRY_RPC(read_local_file_arg(args, "src", kPackageExtensions, kPackageLimit, local_file_context(host)));
    TRY_RPC(rpc_app_data_dir(host));  // refused until the app registered its data folder
  const auto result =
      TRY_RPC(exports::import_project_package_zip(host.services(), file.held().string()));
  return Json(result.to_json());
}

constexpr ToolArm kArms[] = {
    {"import_split_preview", import_split_preview},
    {"import_novel", import_novel},
    {"import_project_package", import_project_package},
};

}  // namespace

std::span<const ToolArm> import_arms() { return kArms; }

}  // namespace scrivane::mcp
