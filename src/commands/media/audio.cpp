// Dubbing: one shot or a whole chapter (stopped through "aud-batch:{chapter}"),
// the user's own recordings and their probe, the voice catalogue, a voice's
// audition and the AI's choice of a voice for a character.
#include "commands/dispatch.h"
#include "commands/request_guard.h"
#include "services/media/audio/audio_import.h"
#include "services/media/audio/chapter_audio.h"
#include "services/media/audio/shot_audio.h"
#include "services/media/audio/tts_voices.h"
#include "services/shot_media/media_tasks.h"
#include "services/works/project_media.h"
#include "services/writing/requests.h"
#include "services/writing/voices.h"
#include "shared/record_json.h"

namespace scrivane::commands {
namespace {

Reply generate_shot_audio(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  // The default is true, so the voice check below runs only for a caller that sends false
  // explicitly.
  const bool allow_unconfigured = CMD_TRY(call.optional<bool>("allowUnconfigured")).value_or(true);
  // The guard is a local that lives until the command returns, because the dubbing is handed its
  // cancel signal and may consult it for the whole run. A failure to obtain the guard ends the
  // command before any dubbing.
  auto guard = CMD_TRY(request_guard(call));
  // Absent, the shot is dubbed as before; the page sends false and asks first.
  if (!allow_unconfigured) CMD_TRY(media::require_shot_voice(call.db(), shot_id));
  return record_json::write(
      CMD_TRY(media::dub_shot_until(call.services(), works::local_time_stamp(), shot_id, guard.cancel())));
}

Reply generate_chapter_audios(Call& call) {
  // Unlike the single-shot command, the batch requires allowUnconfigured, so the page has to
  // decide; overwrite may be left out and then reads as false.
  media::ChapterDubbingRequest req;
  req.chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  req.allow_unconfigured = CMD_TRY(call.required<bool>("allowUnconfigured"));
  req.overwrite = CMD_TRY(call.optional<bool>("overwrite")).value_or(false);
  Answer out = Answer::object();
  // The answer carries just the ids of the skipped shots, not the finished audio; the work itself
  // is given the job_start context instead of a request guard.
  out["skipped_shot_ids"] = CMD_TRY(media::start_chapter_dubbing(call.job_start(), req));
  return out;
}

Reply cancel_chapter_audios(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  // The key comes from the same helper family as the batch, so a stop names the chapter and not a
  // request id. What cancel returns is dropped: the page gets null whether or not a batch was
  // running.
  call.state().cancel_tokens.cancel(media::chapter_audios_key(chapter_id));
  return Answer(nullptr);
}

Reply import_shot_audio(Call& call) {
  auto shot_id = CMD_TRY(call.required<std::int64_t>("shotId"));
  auto src = CMD_TRY(call.required<std::string>("srcPath"));
    // Everything the job needs is captured by value, so it holds no reference to this handler's
    // locals while it runs on the worker. The stamp is taken here, when the lambda is built, not
    // when the worker gets to it.
    auto job = [ctx = call.services(), shot_id, src, stamp = works::local_time_stamp()] {
    return media::import_shot_audio_file(ctx, shot_id, src, stamp);
  };
  // The text given to on_worker says that the dubbing import ended abnormally; errors the import
  // itself returns come back through the Result.
  return record_json::write(CMD_TRY(on_worker<shot_media::MediaTask>(call, "配音导入任务异常终止", job)));
}

Reply import_chapter_audios(Call& call) {
  auto chapter_id = CMD_TRY(call.required<std::int64_t>("chapterId"));
  auto srcs = CMD_TRY(call.required<std::vector<std::string>>("srcPaths"));
    // One stamp is shared by all the files of the batch, since it is captured once with the list.
    auto job = [ctx = call.services(), chapter_id, srcs, stamp = works::local_time_stamp()] {
    return media::import_chapter_audio_files(ctx, chapter_id, srcs, stamp);
  };
  return json_list(CMD_TRY(on_worker<std::vector<media::ImportFileResult>>(call, "配音批量导入任务异常终止", job)));
}

Reply probe_audio_files(Call& call) {
  auto paths = CMD_TRY(call.required<std::vector<std::string>>("paths"));
  // The return type is spelled out so that the job yields a Result, as the import jobs do. Probing
  // needs just the paths, so neither the database nor the services are captured.
  auto job = [paths]() -> Result<std::vector<media::AudioProbeResult>> { return media::probe_audio_files(paths); };
  return json_list(CMD_TRY(on_worker<std::vector<media::AudioProbeResult>>(call, "音频探测任务异常终止", job)));
}

Reply preview_tts_voice(Call& call) {
  auto voice = CMD_TRY(call.required<std::string>("voice"));
  // An absent style and an empty one look the same to the service: both arrive as an empty string.
  auto style = CMD_TRY(call.optional<std::string>("voiceStyle")).value_or("");
  auto guard = CMD_TRY(request_guard(call));
  return Answer(CMD_TRY(media::preview_tts_voice(call.services(), voice, style, guard.cancel())));
}

Reply list_tts_voices(Call& call) { return json_list(CMD_TRY(writing::tts_voice_catalog(call.db()))); }


Reply recommend_character_voice(Call& call) {
  auto character_id = CMD_TRY(call.required<std::int64_t>("characterId"));
  auto guard = CMD_TRY(request_guard(call));
  // This works on a stored character by id; the draft command below takes the character's
  // description in the request instead, so it also serves one that has no id.
  return Answer(CMD_TRY(writing::recommend_voice_until(call.db(), call.state().cipher, character_id, guard.cancel())));
}

Reply ai_recommend_voice_for_draft(Call& call) {
  auto request = CMD_TRY(call.required<writing::VoiceDraftRequest>("request"));
  auto guard = CMD_TRY(request_guard(call));
  auto voice = CMD_TRY(writing::recommend_voice_for_draft(call.db(), call.state().cipher, request, guard.cancel()));
  // No recommendation is not an error here: the empty optional becomes null, which the page must
  // accept beside a voice.
  return voice ? Answer(*voice) : Answer(nullptr);
}

constexpr CommandSpec kAudio[] = {
    {"generate_shot_audio", true, generate_shot_audio},
    {"generate_chapter_audios", true, generate_chapter_audios},
    {"cancel_chapter_audios", false, cancel_chapter_audios},
    {"import_shot_audio", true, import_shot_audio},
    {"import_chapter_audios", true, import_chapter_audios},
    {"probe_audio_files", true, probe_audio_files},
    {"preview_tts_voice", true, preview_tts_voice},
    {"list_tts_voices", false, list_tts_voices},
    {"recommend_character_voice", true, recommend_character_voice},
    {"ai_recommend_voice_for_draft", true, ai_recommend_voice_for_draft},
};

}  // namespace

std::span<const CommandSpec> audio_commands() { return kAudio; }

}  // namespace scrivane::commands
