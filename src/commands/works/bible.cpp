// Story bible: characters, worldbuilding entries, timeline events and the
// rename of a character throughout its work.
#include "commands/dispatch.h"
#include "services/works/bible.h"

namespace scrivane::commands {
namespace {

// The handlers are all built from templates, so the key literals here are the argument names the
// page must send, and changing one breaks its callers. In sync_character_rename the old and the
// new name are both strings: exchanging the two would still compile, so their order has to be kept
// by hand. It is a command of its own beside update_character, and takes the work's id, not the
// character's.
constexpr CommandSpec kCommands[] = {
    {"list_characters", false, by_id<works::query_characters, "projectId">},
    {"create_character", false, create_from<works::CharacterInput, works::create_character>},
    {"update_character", false, update_by_id<works::CharacterInput, works::update_character>},
    {"sync_character_rename", false,
     with_args<works::sync_character_rename, Req<std::int64_t, "projectId">, Req<std::string, "oldName">,
               Req<std::string, "newName">>},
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

// The span points into a constant array with static storage, so it stays valid after the return.
std::span<const CommandSpec> bible_commands() { return kCommands; }

}  // namespace scrivane::commands
