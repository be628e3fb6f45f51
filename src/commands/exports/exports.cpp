// Novels in and out as files: the split preview and import of one novel
// file, the batch preview and import of many, and the novel export; whole
// works as project packages; a chapter's storyboard as a draft of the
// outside video editor; a chapter's film with its cover, shot list and
// release note as a publish pack.
#include <filesystem>

#include "commands/dispatch.h"
#include "services/exports/draft/draft_export.h"
#include "services/exports/novel/batch_import.h"
#include "services/exports/novel/novel_export.h"
#include "services/exports/novel/novel_import.h"
#include "services/exports/novel/novel_split.h"
#include "services/exports/package/package_export.h"
#include "services/exports/package/package_import.h"
#include "services/publish_pack/pack.h"
#include "shared/local_time.h"
#include "shared/text.h"

namespace scrivane::commands {
namespace {

namespace fs = std::filesystem;
using namespace scrivane::exports;

Reply import_split_preview(Call& call) {
  auto path = CMD_TRY(call.required<std::string>("path"));
  auto rule = CMD_TRY(call.required<std::string>("rule"));
  auto custom = CMD_TRY(call.optional<std::string>("custom"));
  return chapter_previews_to_json(CMD_TRY(preview_novel_split(fs::path(path), rule, custom)));
}

Reply export_novel(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto format = CMD_TRY(call.required<std::string>("format"));
  auto dest = CMD_TRY(call.required<std::string>("dest"));
  auto options = CMD_TRY(call.optional<ExportOptions>("options"));
  CMD_TRY(export_novel_to_file(call.db(), project_id, format, fs::path(dest), options.value_or(ExportOptions{})));
  return Answer(nullptr);
}

Reply batch_import_preview(Call& call) {
  auto paths = CMD_TRY(call.required<std::vector<std::string>>("paths"));
  // An enumeration: read through its own reader, which the generic one
  // cannot reach.
  auto mode_value = CMD_TRY(call.required<JsonValue>("mode"));
  BatchImportMode mode{};
  if (auto e = exports::read(Json::parse(mode_value.text), mode)) return reject(call.arg_error("mode", *e));
  auto rule = CMD_TRY(call.required<std::string>("rule"));
  auto custom = CMD_TRY(call.optional<std::string>("custom"));
  return json_list(exports::batch_import_preview(paths, mode, rule, custom));
}

Reply batch_import(Call& call) {
  auto req = CMD_TRY(call.required<BatchImportRequest>("req"));
  return exports::batch_import(call.db(), req).to_json();
}

// Started as a task; the export reads media and runs ffmpeg on a blocking
// worker. A blank name means the chapter's default draft, so re-exports
// update the same folder.
Reply export_chapter_jianying_draft(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto given = CMD_TRY(call.optional<std::string>("draftName"));
  const std::string name = given && !text::is_blank(*given) ? *given : default_draft_name(chapter_id);
    auto result = CMD_TRY(on_worker<JianyingDraftResult>(
      call, "剪映草稿导出任务异常终止",
      [ctx = call.services(), chapter_id, name] { return export_jianying_draft(ctx, chapter_id, name); }));
  return result.to_json();
}

Reply export_project_package(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto dest = CMD_TRY(call.required<std::string>("dest"));
  auto include_media = CMD_TRY(call.required<bool>("includeMedia"));
  CMD_TRY(write_project_package(call.services(), project_id, fs::path(dest), include_media,
                                format_local_now("%Y-%m-%d %H:%M:%S")));
  return Answer(nullptr);
}

Reply import_project_package(Call& call) {
  auto src = CMD_TRY(call.required<std::string>("src"));
  return CMD_TRY(import_project_package_zip(call.services(), src)).to_json();
}

// Started as a task; the pack copies the film and writes its files on a
// blocking worker. One local time names the folder and dates the note.
Reply export_publish_pack(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto dest_dir = CMD_TRY(call.required<std::string>("destDir"));
  auto result = CMD_TRY(on_worker<publish_pack::PublishPackResult>(
      call, "发布清单导出任务异常终止",
      [ctx = call.services(), project_id, chapter_id, dest_dir, stamps = export_stamps_now()] {
        return publish_pack::build_publish_pack(ctx, project_id, chapter_id, dest_dir, stamps.folder, stamps.shown);
      }));
  return result.to_json();
}

constexpr CommandSpec kCommands[] = {
    {"import_split_preview", false, import_split_preview},
    {"import_novel", false,
     with_args<import_novel_text, Req<std::string, "title">, Opt<std::string, "genre">, Req<std::string, "path">,
               Req<std::string, "rule">, Opt<std::string, "custom">>},
    {"export_novel", false, export_novel},
    {"batch_import_preview", false, batch_import_preview},
    {"batch_import", false, batch_import},
    {"export_chapter_jianying_draft", true, export_chapter_jianying_draft},
    {"export_project_package", false, export_project_package},
    {"import_project_package", false, import_project_package},
    {"export_publish_pack", true, export_publish_pack},
};

}  // namespace

std::span<const CommandSpec> exports_commands() { return kCommands; }

}  // namespace scrivane::commands
