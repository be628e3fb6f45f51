/*
 * Dubs a chapter's shots one after another and answers the ids it left alone. The shots are read
 * once, narrowed to those with speech, then split into skipped ones and work. The voice check and
 * the AI casting look at the work alone and come before the first dub_shot, which reads the
 * characters anew for each shot. Once that loop runs, neither a stop nor a failed shot turns the
 * result into an error.
 */
#include "services/media/audio/chapter_audio.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "services/media/audio/tts_voices.h"
#include "services/shot_media/media_tasks.h"
#include "services/shots/shot_rows.h"
#include "services/works/bible.h"
#include "services/works/project_media.h"
#include "shared/lifetime.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::media {

namespace {

using Shots = std::vector<shots::StoryboardShot>;

std::string_view trim(std::string_view s SCRIVANE_LIFETIMEBOUND) { return text::trim_whitespace(s); }

bool speaks_dialogue(const shots::StoryboardShot& shot) { return !trim(shot.dialogue).empty(); }

// The names of dialogue shots that no character gives a voice, as written,
// once each in order of appearance. "__ai__" counts as a voice here.
std::vector<std::string> missing_voices(const std::vector<works::Character>& cast, const Shots& work) {
  std::vector<std::string> missing;
  for (const auto& shot : work) {
    if (!speaks_dialogue(shot)) continue;
    for (const auto& name : shot.characters) {
      const auto wanted = trim(name);
      // The duplicate test takes the name as written, since that is what the list holds; only the
      // match with the cast is trimmed.
      if (wanted.empty() || std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
      const bool voiced = std::any_of(cast.begin(), cast.end(), [&](const works::Character& c) {
        return trim(c.name) == wanted && !trim(c.voice_id).empty();
      });
      if (!voiced) missing.push_back(name);
    }
  }
  return missing;
}

// Trimmed names from shots with dialogue; a shot with narration alone adds none, even if it lists
// characters.
std::set<std::string> speaking_names(const Shots& work) {
  std::set<std::string> out;
  for (const auto& shot : work)
    if (speaks_dialogue(shot))
      for (const auto& name : shot.characters) out.emplace(trim(name));
  return out;
}

}  // namespace

std::string chapter_audios_key(std::int64_t chapter_id) { return fmt::format("aud-batch:{}", chapter_id); }

// `it` moves before the test, so it already stands behind the returned shot and the next call goes
// on from there. With speech, silence, speech, three calls give the first shot, the third, then
// nothing.
std::optional<std::int64_t> next_shot_with_speech(Shots::const_iterator& it, Shots::const_iterator end) {
  while (it != end) {
    const auto& shot = *it++;
    if (!spoken_text(shot).empty()) return shot.id;
  }
  return std::nullopt;
}

Result<std::vector<std::int64_t>> run_chapter_dubbing(const ServiceContext& ctx,
                                                      const ChapterDubbingRequest& req) {
  const Shots shots = TRY(shots::query_chapter_shots(ctx.db, req.chapter_id));
  std::vector<std::int64_t> speech;
  auto it = shots.cbegin();
  while (auto id = next_shot_with_speech(it, shots.cend())) speech.push_back(*id);
  if (speech.empty()) return fail(AppError::invalid_input("本章没有可配音的分镜（需先有对白/旁白）"));

  std::vector<std::int64_t> skipped;
  std::set<std::int64_t> work_ids;
  for (auto id : speech) {
    // With overwrite the lookup is not made and nothing is skipped. A lookup that fails ends the
    // run before any shot is dubbed.
    if (!req.overwrite && TRY(shot_media::latest_done_is_user_media(ctx.db, id, "tts")))
      skipped.push_back(id);
    else
      work_ids.insert(id);
  }
  // Past this point work holds at least one shot, as the ids come from shots; front() below relies
  // on that.
  if (work_ids.empty()) return skipped;

  Shots work;
  for (const auto& shot : shots)
    if (work_ids.count(shot.id)) work.push_back(shot);
  const std::int64_t project_id = work.front().project_id;

  if (!req.allow_unconfigured) {
    // A cast that cannot be read counts as empty, so the names in dialogue shots are then reported
    // as having no voice.
    auto cast = works::query_characters(ctx.db, project_id);
    const auto missing = missing_voices(cast ? *cast : std::vector<works::Character>{}, work);
    if (!missing.empty())
      return fail(AppError::voice_not_configured(
          fmt::format("以下出场角色未在设定集配置音色：{}", fmt::join(missing, "、"))));
  }
  assign_ai_voices(ctx, project_id, speaking_names(work));

  const std::string key = chapter_audios_key(req.chapter_id);
  for (const auto& shot : work) {
    // dub_shot is given no token, so a stop pressed during a shot lets it finish and takes effect
    // here.
    if (is_cancelled(ctx.cancels.find(key))) break;
    // Shot 7 under stamp S goes in as "S_7" and is stored with the stem "shot_7_S_7".
    if (auto made = dub_shot(ctx, fmt::format("{}_{}", req.stamp, shot.id), shot.id); !made)
      log::warn(kTtsLogTarget, "分镜 {} 配音失败（继续后续）: {}", shot.id, made.error().display());
  }
  return skipped;
}

Result<std::vector<std::int64_t>> start_chapter_dubbing(const JobStart& start, ChapterDubbingRequest req) {
  // Replaces whatever stamp the caller put in; the whole run shares this one.
  req.stamp = works::local_time_stamp();
  return start.run_listed(chapter_job(fmt::format("aud:{}", req.chapter_id), "tts", req.chapter_id),
                          shot_media::kMediaProgressEvent, chapter_audios_key(req.chapter_id),
                          [&](const ServiceContext& ctx) { return run_chapter_dubbing(ctx, req); });
}

}  // namespace scrivane::media
