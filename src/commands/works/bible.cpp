// Story bible: characters, worldbuilding entries, timeline events and the
// rename of a character throughout its work.
#include "commands/dispatch.h"
#include "services/works/bible.h"

namespace scrivane::commands {
namespace {

Reply list_characters(Call& call) {
  auto& db = call.state().db;
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return json_list(CMD_TRY(works::query_characters(db, project_id)));
}

Reply create_character(Call& call) {
  auto& db = call.state().db;
  auto input = CMD_TRY(call.required<works::CharacterInput>("input"));
  return Answer(CMD_TRY(works::create_character(db, input)));
}

Reply update_character(Call& call) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto input = CMD_TRY(call.required<works::CharacterInput>("input"));
  CMD_TRY(works::update_character(db, id, input));
  return Answer(nullptr);
}

Reply sync_character_rename(Call& call) {
  auto& db = call.state().db;
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto old_name = CMD_TRY(call.required<std::string>("oldName"));
  auto new_name = CMD_TRY(call.required<std::string>("newName"));
  return CMD_TRY(works::sync_character_rename(db, project_id, old_name, new_name)).to_json();
}

Reply delete_character(Call& call) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(works::delete_character(db, id));
  return Answer(nullptr);
}

Reply list_worldbuilding(Call& call) {
  auto& db = call.state().db;
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return json_list(CMD_TRY(works::query_worldbuilding(db, project_id)));
}

Reply create_worldbuilding(Call& call) {
  auto& db = call.state().db;
  auto input = CMD_TRY(call.required<works::WorldbuildingInput>("input"));
  return Answer(CMD_TRY(works::create_worldbuilding(db, input)));
}

Reply update_worldbuilding(Call& call) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto input = CMD_TRY(call.required<works::WorldbuildingInput>("input"));
  CMD_TRY(works::update_worldbuilding(db, id, input));
  return Answer(nullptr);
}

Reply delete_worldbuilding(Call& call) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(works::delete_worldbuilding(db, id));
  return Answer(nullptr);
}

Reply list_timeline(Call& call) {
  auto& db = call.state().db;
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return json_list(CMD_TRY(works::query_timeline(db, project_id)));
}

Reply create_timeline(Call& call) {
  auto& db = call.state().db;
  auto input = CMD_TRY(call.required<works::TimelineInput>("input"));
  return Answer(CMD_TRY(works::create_timeline(db, input)));
}

Reply update_timeline(Call& call) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  auto input = CMD_TRY(call.required<works::TimelineInput>("input"));
  CMD_TRY(works::update_timeline(db, id, input));
  return Answer(nullptr);
}

Reply delete_timeline(Call& call) {
  auto& db = call.state().db;
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(works::delete_timeline(db, id));
  return Answer(nullptr);
}

constexpr CommandSpec kCommands[] = {
    {"list_characters", false, list_characters},
    {"create_character", false, create_character},
    {"update_character", false, update_character},
    {"sync_character_rename", false, sync_character_rename},
    {"delete_character", false, delete_character},
    {"list_worldbuilding", false, list_worldbuilding},
    {"create_worldbuilding", false, create_worldbuilding},
    {"update_worldbuilding", false, update_worldbuilding},
    {"delete_worldbuilding", false, delete_worldbuilding},
    {"list_timeline", false, list_timeline},
    {"create_timeline", false, create_timeline},
    {"update_timeline", false, update_timeline},
    {"delete_timeline", false, delete_timeline},
};

}  // namespace

std::span<const CommandSpec> bible_commands() { return kCommands; }

}  // namespace scrivane::commands
