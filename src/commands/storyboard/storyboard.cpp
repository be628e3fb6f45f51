// A chapter's storyboard: listing, hand editing, saving drafts, the summary
// of what a replace would cut loose, the AI split into shot drafts (stopped
// through its request id) and the export to a file.
#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/storyboard/images/comic.h"
#include "services/storyboard/import/import.h"
#include "services/shots/shot_rows.h"
#include "services/storyboard/shots/editing.h"
#include "services/storyboard/shots/export.h"
#include "services/storyboard/shots/save.h"
#include "services/storyboard/shots/summary.h"
#include "services/storyboard/split/split.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

using namespace scrivane::storyboard;
using namespace scrivane::shots;

// The shots as the shared connection reads them.
constexpr auto chapter_shots =
    static_cast<Result<std::vector<StoryboardShot>> (*)(db::SharedDb&, std::int64_t)>(query_chapter_shots);

// Answers the chapter's whole storyboard after saving, read afresh.
TextReply save_storyboard_from_draft(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto shots = CMD_TRY(call.required<std::vector<ShotDraft>>("shots"));
  auto replace = CMD_TRY(call.required<bool>("replace"));
  auto source = CMD_TRY(call.optional<std::string>("source"));
  CMD_TRY(storyboard::save_storyboard_from_draft(call.db(), project_id, chapter_id, shots, replace, source));
  return text_list(CMD_TRY(query_chapter_shots(call.db(), chapter_id)));
}

// The page's optional "requestId" registers the split while it runs, so that
// cancel_ai_request drops its transfer.
Reply ai_generate_storyboard(Call& call) {
  auto request = CMD_TRY(call.required<StoryboardGenRequest>("request"));
  const auto guard = CMD_TRY(request_guard(call));
  return json_list(CMD_TRY(split_chapter_into_shots(call.services(), request, &call.app().events(), guard.cancel())));
}

// Started as a task: decoding and encoding a long strip can take seconds,
// and that work goes to a blocking worker.
Reply export_storyboard_comic(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto dest = CMD_TRY(call.required<std::string>("dest"));
    CMD_TRY(on_worker<void>(call, "条漫导出任务异常终止", [ctx = call.services(), chapter_id, dest] {
    return storyboard::export_storyboard_comic(ctx, chapter_id, dest);
  }));
  return Answer(nullptr);
}

// Only parses: the preview is saved later through save_storyboard_from_draft.
Reply parse_storyboard_import(Call& call) {
  auto request = CMD_TRY(call.required<ImportParseRequest>("request"));
  return CMD_TRY(run_storyboard_import(request, call.app().data_dir().string())).to_json();
}

constexpr CommandSpec kCommands[] = {
    {"list_storyboard_shots", false, nullptr, text_list_by_id<chapter_shots, "chapterId">},
    {"save_storyboard_from_draft", false, nullptr, save_storyboard_from_draft},
    {"chapter_artifact_summary", false, by_id<storyboard::chapter_artifact_summary, "chapterId">},
    {"create_storyboard_shot", false, create_from<StoryboardShotInput, storyboard::create_storyboard_shot>},
    {"update_storyboard_shot", false, update_by_id<StoryboardShotInput, storyboard::update_storyboard_shot>},
    {"delete_storyboard_shot", false, by_id<storyboard::delete_storyboard_shot>},
    {"clear_chapter_storyboard", false, by_id<storyboard::clear_chapter_storyboard, "chapterId">},
    {"reorder_storyboard_shots", false, reorder<storyboard::reorder_storyboard_shots, "chapterId">},
    {"ai_generate_storyboard", true, ai_generate_storyboard},
    {"export_storyboard", false,
     with_args<storyboard::export_storyboard, Req<std::int64_t, "chapterId">, Req<std::string, "format">, Req<std::string, "dest">>},
    {"export_storyboard_comic", true, export_storyboard_comic},
    {"parse_storyboard_import", true, parse_storyboard_import},
};

}  // namespace

std::span<const CommandSpec> storyboard_commands() { return kCommands; }

}  // namespace scrivane::commands
