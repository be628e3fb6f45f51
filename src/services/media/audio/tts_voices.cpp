/*
 * Turns a voice choice into playable sample audio, and settles the voices still left to the AI
 * before dubbing. The casting runs in two passes: it first gathers the speaking characters that
 * carry the marker and sorts them by role, then asks for and stores one voice at a time. The two
 * paths share no state beyond the service context.
 */
#include "services/media/audio/tts_voices.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "services/ai/crypto.h"
#include "services/media/audio/shot_audio.h"
#include "services/works/bible.h"
#include "services/writing/voices.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::media {

namespace {
constexpr const char* kPreviewSample = "你好，这是音色试听效果。";
}  // namespace

Result<std::string> preview_tts_voice(const ServiceContext& ctx, std::string_view voice, std::string_view voice_style,
                                      const CancelToken& cancel) {
  const TtsProvider provider = TRY(load_tts_provider(ctx.db, ctx.cipher, false));
  // The provider's model decides the format, which goes into the request and later picks the MIME
  // type, so the two agree.
  const std::string_view format = tessel::tts_audio_format_for_provider(provider.model);
  tessel::SpeechRequest request{kPreviewSample, std::string(voice), std::string(format), "", std::string(voice_style), cancel};
  auto audio = synthesize_speech(provider, request);
  // Tested before the result, so a tripped token ends as Cancelled even when synthesis finished or
  // failed for another reason.
  if (is_cancelled(cancel)) return fail(AppError::cancelled());
  if (!audio) return fail(std::move(audio).error());
  return fmt::format("data:{};base64,{}", format == "wav" ? "audio/wav" : "audio/mpeg", ai::base64_encode(*audio));
}

// The tests run in order, so a role holding both "主" and "反" ranks 0. An empty role ranks 2.
int voice_role_rank(std::string_view role) {
  const auto r = text::trim_whitespace(role);
  if (text::contains(r, "主")) return 0;
  if (text::contains(r, "反") || text::contains(r, "敌")) return 1;
  return 2;
}

void assign_ai_voices(const ServiceContext& ctx, std::int64_t project_id, const std::set<std::string>& speaking) {
  db::SharedDb& db = ctx.db;
  const Cipher& cipher = ctx.cipher;
  auto cast = works::query_characters(db, project_id);
  if (!cast) return;
  struct Pending {
    std::int64_t id;
    int rank;
  };
  std::vector<Pending> pending;
  for (const auto& c : *cast)
    if (text::trim_whitespace(c.voice_id) == writing::kAiVoiceMarker &&
        speaking.count(std::string(text::trim_whitespace(c.name))))
      pending.push_back({c.id, voice_role_rank(c.role)});
  // Stability matters: characters of equal rank keep the order in which the query returned them.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.rank < b.rank; });
  for (const auto& p : pending) {
    // Asked inside the loop, after the previous character's update, so the recommendation can take
    // that choice into account.
    auto voice = writing::recommend_voice(db, cipher, p.id);
    if (!voice) {
      log::warn(kTtsLogTarget, "AI 决定音色失败（角色 {}，退化默认）: {}", p.id, voice.error().display());
      continue;
    }
    const auto chosen = text::trim_whitespace(*voice);
    if (!chosen.empty()) (void)works::update_character_voice(db, p.id, chosen);
  }
}

}  // namespace scrivane::media
