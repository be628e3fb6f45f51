// Pictures made for shots and characters: the preview of what a shot's
// generation sends, cancelling it ("img:{shot}", "img-batch:{chapter}"), and
// a character's reference portrait.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/dispatch.h"
#include "services/storyboard/character_refs.h"
#include "services/storyboard/image_prompt.h"
#include "services/works/project_media.h"

namespace scrivane::commands {
namespace {

using namespace scrivane::storyboard;

std::string shot_key(std::int64_t shot_id) { return fmt::format("img:{}", shot_id); }
std::string chapter_key(std::int64_t chapter_id) { return fmt::format("img-batch:{}", chapter_id); }

Reply preview_shot_image(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  return CMD_TRY(storyboard::preview_shot_image(call.db(), call.app().data_dir(), shot_id)).to_json();
}

Reply cancel_shot_image(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  call.state().cancel_tokens.cancel(shot_key(shot_id));
  return Answer(nullptr);
}

Reply cancel_chapter_images(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  call.state().cancel_tokens.cancel(chapter_key(chapter_id));
  return Answer(nullptr);
}

Reply preview_character_ref_prompt(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  CMD_TRY(ensure_character_image_prompt(call.services(), character_id));
  return Answer(CMD_TRY(build_character_ref_prompt(call.db(), character_id)));
}

Reply import_character_ref_image(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  const std::string stamp = works::local_time_stamp();
  return Answer(CMD_TRY(
      storyboard::import_character_ref_image(call.db(), call.app().data_dir(), character_id, src, stamp)));
}

Reply clear_character_ref_image(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  CMD_TRY(storyboard::clear_character_ref_image(call.db(), character_id));
  return Answer(nullptr);
}

Reply export_character_ref_image(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  auto dest = CMD_TRY(call.required<std::string>("destPath"));
  CMD_TRY(storyboard::export_character_ref_image(call.db(), call.app().data_dir(), character_id, dest));
  return Answer(nullptr);
}

Reply read_character_ref_image(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  return Answer(CMD_TRY(storyboard::read_character_ref_image(call.db(), call.app().data_dir(), character_id)));
}

constexpr CommandSpec kCommands[] = {
    {"preview_shot_image", false, preview_shot_image},
    {"cancel_shot_image", false, cancel_shot_image},
    {"cancel_chapter_images", false, cancel_chapter_images},
    {"preview_character_ref_prompt", true, preview_character_ref_prompt},
    {"import_character_ref_image", false, import_character_ref_image},
    {"clear_character_ref_image", false, clear_character_ref_image},
    {"export_character_ref_image", false, export_character_ref_image},
    {"read_character_ref_image", false, read_character_ref_image},
};

}  // namespace

std::span<const CommandSpec> storyboard_image_commands() { return kCommands; }

}  // namespace scrivane::commands
