// The style settings of works and the image and voice settings of
// characters, one value per command, stored as passed.
#include "commands/dispatch.h"
#include "services/works/bible.h"
#include "services/works/style.h"

namespace scrivane::commands {
namespace {

using ProjectSetter = Result<void> (*)(db::SharedDb&, std::int64_t, std::string_view);

// Reads the id and the text under their keys and hands both to `set`.
template <ProjectSetter set>
Reply set_text(Call& call, const char* id_key, const char* text_key) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>(id_key));
  auto text = CMD_TRY(call.required<std::string>(text_key));
  CMD_TRY(set(db, id, text));
  return Answer(nullptr);
}

Reply set_project_art_style(Call& call) {
  return set_text<works::set_project_art_style>(call, "projectId", "artStyle");
}

Reply project_has_images(Call& call) {
  auto& db = call.state().db;
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return Answer(CMD_TRY(works::project_has_images(db, project_id)));
}

Reply set_project_style_prompt(Call& call) {
  return set_text<works::set_project_style_prompt>(call, "projectId", "stylePrompt");
}

Reply set_project_style_sample(Call& call) {
  return set_text<works::set_project_style_sample>(call, "projectId", "styleSample");
}

Reply set_character_image_prompt(Call& call) {
  return set_text<works::set_character_image_prompt>(call, "characterId", "imagePrompt");
}

Reply set_character_voice(Call& call) {
  return set_text<works::set_character_voice>(call, "characterId", "voiceId");
}

Reply set_character_voice_style(Call& call) {
  return set_text<works::set_character_voice_style>(call, "characterId", "voiceStyle");
}

constexpr CommandSpec kCommands[] = {
    {"set_project_art_style", false, set_project_art_style},
    {"project_has_images", false, project_has_images},
    {"set_project_style_prompt", false, set_project_style_prompt},
    {"set_project_style_sample", false, set_project_style_sample},
    {"set_character_image_prompt", false, set_character_image_prompt},
    {"set_character_voice", false, set_character_voice},
    {"set_character_voice_style", false, set_character_voice_style},
};

}  // namespace

std::span<const CommandSpec> style_commands() { return kCommands; }

}  // namespace scrivane::commands
