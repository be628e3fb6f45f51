// The pictures of shots as the page handles them: the candidate list, the
// choice of the current one, deletion, the user's own pictures, previews and
// data URLs, the repair of shots whose picture went missing. File work and decoding run on blocking workers.
#include "commands/dispatch.h"
#include "services/storyboard/images/candidates.h"
#include "services/storyboard/images/image_import.h"
#include "services/storyboard/images/thumbs.h"
#include "services/shots/shot_rows.h"
#include "services/works/project_media.h"
#include "shared/media_path.h"

namespace scrivane::commands {
namespace {

using namespace scrivane::storyboard;
using namespace scrivane::shots;

// Choosing, deleting and importing a single picture all answer with the whole shot, so the page
// gets its state after the change from the reply itself.
Answer shot_answer(const StoryboardShot& shot) { return record_json::write(shot); }

Reply read_image_file_as_data_url(Call& call) {
  auto path = CMD_TRY(call.required<std::string>("path"));
  // The storyboard:: qualifier is needed: the bare name would find this handler first, which takes
  // a Call and not a path.
  return Answer(CMD_TRY(storyboard::read_image_file_as_data_url(path)));
}

Reply set_current_shot_image(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  auto image_id = CMD_TRY(call.required<std::int64_t>("imageId"));
  return shot_answer(CMD_TRY(set_current_shot_image_candidate(call.services(), shot_id, image_id)));
}

// Takes no shot id: the service works from the image id alone and returns the shot that is
// answered.
Reply delete_shot_image(Call& call) {
  auto image_id = CMD_TRY(call.required<std::int64_t>("imageId"));
  return shot_answer(CMD_TRY(delete_shot_image_candidate(call.services(), image_id)));
}

Reply import_shot_image(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  std::string stamp = works::local_time_stamp();
    // The lambda captures the id, path and stamp by value, so the worker does not depend on the
    // locals of this handler.
    auto shot = CMD_TRY(on_worker<StoryboardShot>(call, "图片导入任务异常终止", [ctx = call.services(), shot_id, src, stamp] {
    return import_shot_image_file(ctx, shot_id, src, stamp);
  }));
  return shot_answer(shot);
}

Reply import_chapter_images(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto srcs = CMD_TRY(call.required<std::vector<std::string>>("srcPaths"));
  // Taken once before the work starts, so all files of one import share the same stamp.
  std::string stamp = works::local_time_stamp();
    auto results = CMD_TRY(on_worker<std::vector<ImportFileResult>>(
      call, "图片批量导入任务异常终止", [ctx = call.services(), chapter_id, srcs, stamp] {
        return import_chapter_image_files(ctx, chapter_id, srcs, stamp);
      }));
  return json_list(results);
}

Reply read_shot_image_thumb(Call& call) {
  auto image_id = CMD_TRY(call.required<std::int64_t>("imageId"));
  auto max_edge = CMD_TRY(call.optional<std::uint32_t>("maxEdge"));
  auto image = CMD_TRY(get_shot_image(call.db(), image_id));
  // A failed query has already left through CMD_TRY; this covers the query that succeeded but
  // found no row for the id.
  if (!image) return reject(candidate_not_found(image_id));
  auto file = CMD_TRY(resolve_media_path(call.app().data_dir(), image->path));
  // An omitted maxEdge is passed on as an empty optional, so the edge to use in that case is
  // settled by effective_thumb_edge, not here.
  const std::uint32_t edge = effective_thumb_edge(max_edge);
  // The row lookup and path resolution are done by now, so the worker needs only the resolved file
  // and the edge, and no database access.
  return Answer(CMD_TRY(on_worker<std::string>(call, "缩略图任务异常终止",
                                                [file, edge] { return render_thumbnail_data_url(file, edge); })));
}

// The three entries flagged true are the ones whose handlers hand work to on_worker.
// list_shot_images leaves the third field null because its handler returns a text reply, which
// goes in the fourth.
constexpr CommandSpec kCommands[] = {
    {"read_image_file_as_data_url", false, read_image_file_as_data_url},
    {"list_shot_images", false, nullptr, text_list_by_id<list_shot_image_candidates, "shotId">},
    {"set_current_shot_image", false, set_current_shot_image},
    {"delete_shot_image", false, delete_shot_image},
    {"reconcile_chapter_images", false, by_id<storyboard::reconcile_chapter_images, "chapterId">},
    {"read_storyboard_image", false, by_id<shot_image_data_url, "shotId">},
    {"import_shot_image", true, import_shot_image},
    {"import_chapter_images", true, import_chapter_images},
    {"read_shot_image_thumb", true, read_shot_image_thumb},
};

}  // namespace

// The span points at the static table above, so it stays valid after the call returns.
std::span<const CommandSpec> storyboard_image_candidate_commands() { return kCommands; }

}  // namespace scrivane::commands
