// Works: bookshelf, recycle bin, hard delete, cover and background music.
#include <filesystem>

#include "commands/dispatch.h"
#include "services/storyboard/images/image_files.h"
#include "services/works/project.h"
#include "services/works/project_media.h"

namespace scrivane::commands {
namespace {

// The input is moved into the service, so nothing may read it after the call.
Reply create_project(Call& call) {
  auto input = CMD_TRY(call.required<works::ProjectInput>("input"));
  return Answer(CMD_TRY(works::create_project(call.services(), std::move(input))));
}

// Only the title can be chosen here: the other fields of ProjectInput keep their defaults. A
// missing title and an empty one come to the same, since both reach the service as "".
Reply create_free_project(Call& call) {
  auto title = CMD_TRY(call.optional<std::string>("title"));
  works::ProjectInput input;
  input.title = title.value_or("");
  return CMD_TRY(works::create_free_project(call.db(), std::move(input))).to_json();
}

// Takes the state's work_purge besides the database and the id, which is why it is written out
// while delete_project and restore_project are plain by_id rows.
Reply hard_delete_project(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("id"));
  CMD_TRY(works::hard_delete_project(call.db(), call.state().work_purge, id));
  return Answer(nullptr);
}

// The time stamp and the picture check are passed in as arguments. The check belongs to the
// storyboard code, so a change to check_cover_picture also changes which covers can be imported
// here.
Reply import_project_cover(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  return Answer(CMD_TRY(works::import_project_cover(call.services(), project_id,
                                                       std::filesystem::path(src), works::local_time_stamp(),
                                                       storyboard::check_cover_picture)));
}

// Goes by the project's id and takes no path, so the page need not know where the cover is kept.
Reply read_project_cover(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return Answer(CMD_TRY(works::read_project_cover(call.services(), project_id)));
}

// Follows the same steps as the cover import, but hands over no check of the file's content.
Reply import_project_bgm(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  return Answer(CMD_TRY(works::import_project_bgm(call.services(), project_id,
                                                     std::filesystem::path(src), works::local_time_stamp())));
}

// Both arguments are read before the write, so a call without "volume" is refused with nothing
// changed.
Reply set_project_bgm_volume(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto volume = CMD_TRY(call.required<double>("volume"));
  CMD_TRY(works::set_project_bgm_volume(call.db(), project_id, volume));
  return Answer(nullptr);
}

// The argument name differs between rows: the clear commands name "projectId", as the import
// handlers do, while hard_delete_project reads "id". The page has to send the one its command
// reads. The search text of list_projects may be left out.
constexpr CommandSpec kCommands[] = {
    {"list_projects", false, with_args<works::list_projects, Opt<std::string, "search">>},
    {"get_project", false, by_id<works::get_project>},
    {"create_project", false, create_project},
    {"create_free_project", false, create_free_project},
    {"update_project", false, update_by_id<works::ProjectInput, works::update_project>},
    {"delete_project", false, by_id<works::delete_project>},
    {"list_deleted_projects", false, no_args<works::list_deleted_projects>},
    {"restore_project", false, by_id<works::restore_project>},
    {"hard_delete_project", false, hard_delete_project},
    {"import_project_cover", false, import_project_cover},
    {"read_project_cover", false, read_project_cover},
    {"clear_project_cover", false, by_id<works::clear_project_cover, "projectId">},
    {"import_project_bgm", false, import_project_bgm},
    {"clear_project_bgm", false, by_id<works::clear_project_bgm, "projectId">},
    {"set_project_bgm_volume", false, set_project_bgm_volume},
};

}  // namespace

std::span<const CommandSpec> project_commands() { return kCommands; }

}  // namespace scrivane::commands
