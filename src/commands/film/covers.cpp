// The cover dialog of the film page.
#include "commands/dispatch.h"
#include "services/film/covers/film_cover_jobs.h"
#include "services/film/film_stamp.h"

namespace scrivane::commands {
namespace {

// The stamp is taken once the request has been read, so a malformed request is refused first.
Reply generate_film_cover(Call& call) {
  auto req = CMD_TRY(call.required<film::CoverRequest>("req"));
  auto stamp = film::local_stamp_millis("_");
  return CMD_TRY(film::generate_film_cover(call.services(), req, stamp))
      .to_json();
}

// All three arguments are read before call.app(), which would otherwise refuse the unread ones as
// unknown fields.
Reply export_film_cover(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto rel_path = CMD_TRY(call.required<std::string>("relPath"));
  auto dest = CMD_TRY(call.required<std::string>("dest"));
  CMD_TRY(film::export_film_cover(call.app().data_dir(), project_id, rel_path, dest));
  return Answer(nullptr);
}

// The flag after each name selects a runtime task when true; the export, being false, runs in the
// synchronous lane and holds back other synchronous commands until it returns.
constexpr CommandSpec kCommands[] = {
    {"get_film_cover_options", true,
     with_args<film::get_film_cover_options, Req<std::int64_t, "projectId">, Req<std::int64_t, "chapterId">>},
    {"generate_film_cover", true, generate_film_cover},
    {"export_film_cover", false, export_film_cover},
};

}  // namespace

std::span<const CommandSpec> film_cover_commands() { return kCommands; }

}  // namespace scrivane::commands
