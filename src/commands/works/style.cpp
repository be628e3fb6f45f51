// The style settings of works and the image and voice settings of
// characters, one value per command, stored as passed.
#include "commands/dispatch.h"
#include "services/works/bible.h"
#include "services/works/style.h"

namespace scrivane::commands {
namespace {

using ProjectSetter = Result<void> (*)(db::SharedDb&, std::int64_t, std::string_view);

// Reads the id and the text under their keys and hands both to `set`.
template <ProjectSetter set, ArgKey IdKey, ArgKey TextKey>
Reply set_text(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>(IdKey.text));
  auto text = CMD_TRY(call.required<std::string>(TextKey.text));
  CMD_TRY(set(call.db(), id, text));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"set_project_art_style", false, set_text<works::set_project_art_style, "projectId", "artStyle">},
    {"project_has_images", false, by_id<works::project_has_images, "projectId">},
    {"set_project_style_prompt", false, set_text<works::set_project_style_prompt, "projectId", "stylePrompt">},
    {"set_project_style_sample", false, set_text<works::set_project_style_sample, "projectId", "styleSample">},
    {"set_character_image_prompt", false, set_text<works::set_character_image_prompt, "characterId", "imagePrompt">},
    {"set_character_voice", false, set_text<works::set_character_voice, "characterId", "voiceId">},
    {"set_character_voice_style", false, set_text<works::set_character_voice_style, "characterId", "voiceStyle">},
};

}  // namespace

std::span<const CommandSpec> style_commands() { return kCommands; }

}  // namespace scrivane::commands
