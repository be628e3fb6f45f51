// One shot's dubbing: its narration and dialogue spoken by the user's TTS
// provider in the voice of its speaker, of the characters it lists, of the
// work's product or of the narrator settings, stored in storyboard_audios
// and recorded as a "tts" media task (pending → done or failed, with the
// "submit", "done" and "failed" progress events). It cannot be cancelled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/db.h"
#include "services/service_context.h"
#include "services/shot_media/media_task.h"
#include "services/shots/records.h"
#include "services/works/bible.h"
#include "shared/aes_gcm.h"
#include "shared/cancel.h"
#include "shared/error.h"
#include "shared/events.h"
#include "tessel/media/tts.h"

namespace scrivane::media {

inline constexpr std::string_view kTtsLogTarget = "scrivane_lib::services::tts";



// Both trimmed, empty ones dropped, the rest joined by "\n".
std::string join_two_texts(std::string_view first, std::string_view second);
// Narration, then dialogue.
std::string spoken_text(const shots::StoryboardShot& shot);

// The first character whose trimmed name is the trimmed name decides: its
// voice as stored, unless blank or "__ai__". Later namesakes are not asked.
std::optional<std::string> find_character_voice(const std::vector<works::Character>& characters,
                                                std::string_view name);
std::optional<std::string> find_character_voice_style(const std::vector<works::Character>& characters,
                                                      std::string_view name);
// A product work's bound product: its voice id and voice style as stored.
std::optional<std::pair<std::string, std::string>> project_product_voice(db::SharedDb& db, std::int64_t project_id);

// The voice and style a shot is dubbed with (empty: the service's default).
struct ShotVoice {
  std::string voice, style;
};
ShotVoice choose_shot_voice(db::SharedDb& db, const shots::StoryboardShot& shot);

// The TTS provider as dubbing needs it: selected, present, with an endpoint
// (when asked) and a key.
struct TtsProvider {
  std::int64_t id = 0;
  std::string endpoint, model, extra, api_key;
};
Result<TtsProvider> load_tts_provider(db::SharedDb& db, const Cipher& cipher, bool require_endpoint);

// One request to the speech service, as it is; its errors as the program's.
Result<std::string> synthesize_speech(const TtsProvider& provider, const tessel::SpeechRequest& request);

// "storyboard_audios/{project}/{chapter}".
std::string shot_audio_folder(std::int64_t project_id, std::int64_t chapter_id);

// Refuses with VoiceNotConfigured, as the chapter's dubbing does, when a shot
// with dialogue names a speaker or characters none of whom has a voice (it
// would be spoken in a fallback voice); a caller asks the writer, then dubs.
Result<void> require_shot_voice(db::SharedDb& db, std::int64_t shot_id);

// The dubbing, stored as "shot_{shot}_{stamp}.{mp3|wav}" (a numbered
// variant when that name is taken).
Result<shot_media::MediaTask> dub_shot(const ServiceContext& ctx, std::string_view stamp, std::int64_t shot_id);
// The same; tripping `cancel` drops the transfer, stores no file, marks the
// task cancelled and ends Cancelled.
Result<shot_media::MediaTask> dub_shot_until(const ServiceContext& ctx, std::string_view stamp, std::int64_t shot_id,
                                             const CancelToken& cancel);

}  // namespace scrivane::media
