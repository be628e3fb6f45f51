// Story bible: characters, worldbuilding entries, timeline events and the
// rename of a character throughout its work.
#include "commands/dispatch.h"
#include "services/works/bible.h"

namespace scrivane::commands {
namespace {

Reply sync_character_rename(Call& call) {
  auto& db = call.state().db;
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto old_name = CMD_TRY(call.required<std::string>("oldName"));
  auto new_name = CMD_TRY(call.required<std::string>("newName"));
  return CMD_TRY(works::sync_character_rename(db, project_id, old_name, new_name)).to_json();
}

constexpr CommandSpec kCommands[] = {
    {"list_characters", false, by_id<works::query_characters, "projectId">},
    {"create_character", false, create_from<works::CharacterInput, works::create_character>},
    {"update_character", false, update_by_id<works::CharacterInput, works::update_character>},
    {"sync_character_rename", false, sync_character_rename},
    {"delete_character", false, by_id<works::delete_character>},
    {"list_worldbuilding", false, by_id<works::query_worldbuilding, "projectId">},
    {"create_worldbuilding", false, create_from<works::WorldbuildingInput, works::create_worldbuilding>},
    {"update_worldbuilding", false, update_by_id<works::WorldbuildingInput, works::update_worldbuilding>},
    {"delete_worldbuilding", false, by_id<works::delete_worldbuilding>},
    {"list_timeline", false, by_id<works::query_timeline, "projectId">},
    {"create_timeline", false, create_from<works::TimelineInput, works::create_timeline>},
    {"update_timeline", false, update_by_id<works::TimelineInput, works::update_timeline>},
    {"delete_timeline", false, by_id<works::delete_timeline>},
};

}  // namespace

std::span<const CommandSpec> bible_commands() { return kCommands; }

}  // namespace scrivane::commands
