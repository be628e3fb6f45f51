// Pictures made for shots and characters: the preview of what a shot's
// generation sends, generating one shot or a whole chapter (cancellable
// through "img:{shot}" and "img-batch:{chapter}"), and a character's
// reference portrait, drawn (stopped through its request id) or the user's
// own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/storyboard/images/character_refs.h"
#include "services/storyboard/images/image_batch.h"
#include "services/storyboard/images/image_prompt.h"
#include "services/storyboard/images/image_render.h"
#include "services/works/project_media.h"
#include "services/writing/requests.h"

namespace scrivane::commands {
namespace {

using namespace scrivane::storyboard;
using namespace scrivane::shots;

// Shot 7 gives "img:7". Generation registers its token under this key and cancel_shot_image looks
// it up by the same one, so both must build it here or a cancel would miss its job.
std::string shot_key(std::int64_t shot_id) { return fmt::format("img:{}", shot_id); }

Reply preview_shot_image(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  return CMD_TRY(storyboard::preview_shot_image(call.services(), shot_id)).to_json();
}

Reply cancel_shot_image(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  // The outcome of the cancel is not reported: the page gets null whether or not a job was
  // registered for the shot.
  call.state().cancel_tokens.cancel(shot_key(shot_id));
  return Answer(nullptr);
}

Reply cancel_chapter_images(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  // The key comes from chapter_images_key, not from a format string of this file's own, so a
  // change to the batch's key format needs no edit here.
  call.state().cancel_tokens.cancel(chapter_images_key(chapter_id));
  return Answer(nullptr);
}

// Collects the page's arguments into one job. All of them are read before the token is registered,
// so a call with a malformed argument is refused without replacing a token already held for the
// shot.
Reply generate_shot_image(Call& call) {
  ShotImageJob job;
  job.shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  job.prompt_override = CMD_TRY(call.optional<std::string>("promptOverride"));
  // An omitted list becomes an empty one, so the job has no separate "not given" state for extra
  // references.
  job.extra_ref_shot_ids =
      CMD_TRY(call.optional<std::vector<std::int64_t>>("extraRefShotIds")).value_or(std::vector<std::int64_t>{});
  job.extra_ref_image_paths =
      CMD_TRY(call.optional<std::vector<std::string>>("extraRefImagePaths")).value_or(std::vector<std::string>{});
  // Omitting setCurrent means true; only an explicit false turns it off.
  job.set_current = CMD_TRY(call.optional<bool>("setCurrent")).value_or(true);
  job.stamp = works::local_time_stamp();
  // A new registration replaces any token left under the key, so a cancel
  // sent while no job ran does not stop this one.
  job.cancel = call.state().cancel_tokens.register_token(shot_key(job.shot_id));
  return record_json::write(CMD_TRY(render_shot_image(call.services(), job)));
}

Reply generate_chapter_images(Call& call) {
  ChapterImagesRequest req;
  req.chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  // Omitting overwrite means false, so replacing has to be asked for explicitly.
  req.overwrite = CMD_TRY(call.optional<bool>("overwrite")).value_or(false);
  return CMD_TRY(start_chapter_image_batch(call.job_start(), req, true)).to_json();
}

Reply generate_character_ref_image(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  auto prompt_override = CMD_TRY(call.optional<std::string>("promptOverride"));
  // The guard must stay a named local until the render returns. As a temporary it would be
  // released at the end of this statement, and cancel_ai_request could no longer reach the running
  // call. Without a requestId, guard.cancel() yields a null token.
  const auto guard = CMD_TRY(request_guard(call));
  const std::string stamp = works::local_time_stamp();
  return Answer(CMD_TRY(
      render_character_ref_image_until(call.services(), character_id, prompt_override, stamp, guard.cancel())));
}

Reply preview_character_ref_prompt(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  const auto guard = CMD_TRY(request_guard(call));
  // Runs before the prompt is built, and only its failure matters here: its value is dropped, and
  // the next step reads from the database by character id. This step takes the cancel token, so a
  // preview can be stopped while it waits.
  CMD_TRY(ensure_character_image_prompt(call.services(), character_id, guard.cancel()));
  return Answer(CMD_TRY(build_character_ref_prompt(call.db(), character_id)));
}

Reply import_character_ref_image(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  const std::string stamp = works::local_time_stamp();
  // Qualified because the service function shares this handler's name, and the bare name would
  // resolve to the handler.
  return Answer(CMD_TRY(
      storyboard::import_character_ref_image(call.services(), character_id, src, stamp)));
}

// Commands that need only an id, or a fixed list of required arguments, are built from by_id and
// with_args and have no handler above. In with_args the Req entries name the page's arguments in
// order: characterId, then destPath. The preview of the reference prompt is flagged true like the
// generating commands, since it too can wait on an outside service.
constexpr CommandSpec kCommands[] = {
    {"preview_shot_image", false, preview_shot_image},
    {"cancel_shot_image", false, cancel_shot_image},
    {"cancel_chapter_images", false, cancel_chapter_images},
    {"generate_shot_image", true, generate_shot_image},
    {"generate_chapter_images", true, generate_chapter_images},
    {"generate_character_ref_image", true, generate_character_ref_image},
    {"preview_character_ref_prompt", true, preview_character_ref_prompt},
    {"import_character_ref_image", false, import_character_ref_image},
    {"clear_character_ref_image", false, by_id<storyboard::clear_character_ref_image, "characterId">},
    {"export_character_ref_image", false,
     with_args<storyboard::export_character_ref_image, Req<std::int64_t, "characterId">, Req<std::string, "destPath">>},
    {"read_character_ref_image", false, by_id<storyboard::read_character_ref_image, "characterId">},
};

}  // namespace

// Views the static table without copying it, so callers may keep the span.
std::span<const CommandSpec> storyboard_image_commands() { return kCommands; }

}  // namespace scrivane::commands
