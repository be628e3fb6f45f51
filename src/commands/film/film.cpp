// ffmpeg and the subtitle options of the film page.
#include "commands/dispatch.h"
#include "services/film/ffmpeg_download.h"
#include "services/film/subtitle_options.h"
#include "services/media/ffmpeg.h"

namespace scrivane::commands {
namespace {

Reply ffmpeg_status(Call& call) { return media::ffmpeg_status(call.app().data_dir()).to_json(); }

Reply ensure_ffmpeg(Call& call) {
  auto path = CMD_TRY(film::ensure_ffmpeg_installed(call.app().data_dir(), call.db(), call.app().events()));
  return Answer(std::move(path));
}

Reply get_film_subtitle_options(Call& call) {
  auto project_id = CMD_TRY(call.required<std::int64_t>("projectId"));
  return CMD_TRY(film::film_subtitle_options(call.db(), call.app().data_dir(), project_id)).to_json();
}

constexpr CommandSpec kCommands[] = {
    {"ffmpeg_status", false, ffmpeg_status},
    {"ensure_ffmpeg", true, ensure_ffmpeg},
    {"get_film_subtitle_options", true, get_film_subtitle_options},
};

}  // namespace

std::span<const CommandSpec> film_commands() { return kCommands; }

}  // namespace scrivane::commands
