// ffmpeg, the subtitle options of the film page and the chapter film.
#include "commands/dispatch.h"
#include "services/media/ffmpeg_download.h"
#include "services/film/assembly/chapter_film_job.h"
#include "services/film/subtitles/subtitle_options.h"
#include "services/media/ffmpeg.h"

namespace scrivane::commands {
namespace {

// Reads no arguments, so call.app() refuses any key sent, before the status is queried.
Reply ffmpeg_status(Call& call) { return media::ffmpeg_status(call.app().data_dir()).to_json(); }

// Waits for the install call to return, then answers its path as a plain value; a failure becomes
// the rejection.
Reply ensure_ffmpeg(Call& call) {
  auto path = CMD_TRY(media::ensure_ffmpeg_installed(call.services()));
  return Answer(std::move(path));
}

Reply get_film_subtitle_options(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return CMD_TRY(film::film_subtitle_options(call.services(), project_id)).to_json();
}

// A missing or null transition or duration takes the film defaults, while a value of the wrong
// type is still refused. job_start() comes last because it settles the arguments: an extra key
// stops the call before a job starts.
Reply generate_chapter_film(Call& call) {
  film::ChapterFilmRequest req;
  req.project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  req.chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  req.transition = CMD_TRY(call.optional<std::string>("transition")).value_or(std::string(film::kDefaultTransition));
  req.transition_secs = CMD_TRY(call.optional<double>("transitionSecs")).value_or(film::kDefaultTransitionSecs);
  return CMD_TRY(film::start_chapter_film(call.job_start(), std::move(req))).to_json();
}

Reply export_chapter_film(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto dest = CMD_TRY(call.required<std::string>("dest"));
  CMD_TRY(film::copy_chapter_film(call.services(), chapter_id, dest));
  return Answer(nullptr);
}

// Installing, reading subtitle options and generating run as tasks, outside the synchronous lane.
// The task list is looked up by `chapterId` instead of the default `id` key.
constexpr CommandSpec kCommands[] = {
    {"ffmpeg_status", false, ffmpeg_status},
    {"ensure_ffmpeg", true, ensure_ffmpeg},
    {"get_film_subtitle_options", true, get_film_subtitle_options},
    {"generate_chapter_film", true, generate_chapter_film},
    {"list_film_tasks", false, by_id<film::query_latest_chapter_film, "chapterId">},
    {"export_chapter_film", false, export_chapter_film},
};

}  // namespace

std::span<const CommandSpec> film_commands() { return kCommands; }

}  // namespace scrivane::commands
