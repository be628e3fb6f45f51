// Film variants: editing, the render queue, the status list, the export and
// the background-music choices of the variant panel.
#include "commands/dispatch.h"
#include "services/film/assembly/bgm_files.h"
#include "services/film/film_stamp.h"
#include "services/film/variants/variant_export.h"
#include "services/film/variants/variant_render.h"
#include "services/film/variants/variant_status.h"
#include "services/film/variants/variants.h"
#include "services/works/project_media.h"
#include "shared/running_jobs.h"

namespace scrivane::commands {
namespace {

// The id goes straight to the state's variants object without a database lookup, and whatever
// cancel returns becomes the answer.
Reply cancel_variant_film(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("variantId"));
  return Answer(call.state().variants.cancel(id));
}

Reply generate_variant_film(Call& call) {
  auto id = CMD_TRY(call.required<std::int64_t>("variantId"));
  // Taken once, before the job is listed, so the whole render works with a single stamp.
  auto stamp = works::local_time_stamp();
  // Listed while queued or rendering; an unknown variant is refused below as before.
  std::optional<RunningJobs::Entry> running;
  // A failed lookup leaves running empty instead of ending the command here; generate_variant_film
  // is then called with the same id and its own error reaches the page. Variant 7 is listed under
  // variant:7.
  if (auto variant = film::require_film_variant(call.db(), id))
    running.emplace(call.state().running_jobs.track(
        chapter_job(fmt::format("variant:{}", id), "variant", variant->chapter_id, id)));
  // Declared after running because the tap is built on that entry: locals are destroyed in reverse
  // order, so the tap goes before the entry does.
  std::optional<ProgressTap> tap;
  if (running) tap.emplace(call.app().events(), *running, film::kVariantProgressEvent);
  // Progress passes through the tap when the job is listed and goes straight to the application's
  // sink otherwise. The reference may point into tap, so tap has to outlive the render call below.
  EventSink& events = tap ? static_cast<EventSink&>(*tap) : call.app().events();
  return CMD_TRY(film::generate_variant_film(call.services(events), id, stamp))
      .to_json();
}

Reply export_variant_films(Call& call) {
  auto req = CMD_TRY(call.required<film::VariantExportRequest>("req"));
  auto stamp = film::local_stamp_millis();
  return CMD_TRY(film::export_variant_films(call.services(), req, stamp))
      .to_json();
}

Reply import_variant_bgm(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
  // The page gets back the path this import returns, not the srcPath it sent.
  auto path = CMD_TRY(works::import_project_bgm_file(call.services(), project_id, src,
                                                     film::local_stamp_millis()));
  return Answer(std::move(path));
}

// The quoted names inside by_id and with_args are the JSON keys the page must send; a by_id
// without one uses the template's default key.
constexpr CommandSpec kCommands[] = {
    {"list_film_variants", false, by_id<film::list_chapter_film_variants, "chapterId">},
    {"create_film_variant", false, with_args<film::create_film_variant, Req<film::FilmVariantInput, "input">>},
    {"update_film_variant", false,
     with_args<film::update_film_variant, Req<std::int64_t, "id">, Req<film::FilmVariantInput, "input">>},
    {"delete_film_variant", false, by_id<film::delete_film_variant>},
    {"cancel_variant_film", false, cancel_variant_film},
    {"generate_variant_film", true, generate_variant_film},
    {"list_variant_films", true, by_id<film::variant_film_statuses, "chapterId">},
    {"export_variant_films", true, export_variant_films},
    {"import_variant_bgm", false, import_variant_bgm},
    {"list_project_bgm_files", false, by_id<film::list_project_bgm_files, "projectId">},
};

}  // namespace

std::span<const CommandSpec> film_variant_commands() { return kCommands; }

}  // namespace scrivane::commands
