// Text-to-speech: one line of text to audio bytes through a dubbing
// provider, by the Volcano Engine speech protocol (endpoints containing
// "openspeech": JSON in, Base64 audio in a JSON reply) or the
// OpenAI-compatible speech API (POST {endpoint}/audio/speech, the body is the
// audio), which also serves CosyVoice-style and GLM speech models and the
// OpenAI speech service itself. An Ark
// endpoint has no speech interface and is refused before anything is sent.
//
// Calls block the calling thread; each builds its own task HTTP client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessel/media/error.h"

namespace tessel {

struct SpeechRequest {
  std::string text;     // must not be blank; sent as passed
  std::string voice;    // trimmed; empty: the protocol's default voice
  std::string format;   // "mp3" or "wav" (OpenAI-compatible non-GLM only); empty: "mp3"
  std::string emotion;  // free-text emotion hint; may be empty
  std::string style;    // free-text voice style (CosyVoice instruction); may be empty
  // When set, turning it true drops the transfer under way.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// The audio: MP3 for Volcano, else the container the request body names.
// InvalidInput for a blank text, a Volcano provider without an App ID and an
// Ark endpoint; Message for everything else. `extra` is the provider's extra
// settings as JSON text (Volcano reads "appid" and "cluster").
MediaResult<std::string> request_speech(std::string api_key, std::string_view endpoint, std::string_view model,
                                        std::string_view extra, const SpeechRequest& request);

// "happy", "sad", "angry", "surprise", "fear", "hate", or none.
std::optional<std::string_view> detect_emotion(std::string_view text);
// The Chinese name of detect_emotion's label ("高兴", "悲伤", ...), or none.
std::optional<std::string_view> emotion_label(std::string_view text);

struct SpeechProsody {
  double speed_ratio = 1.0;
  double loudness_ratio = 1.0;
  int emotion_scale = 4;

  bool operator==(const SpeechProsody&) const = default;
};

// Rate and loudness for an emotion hint (its own keyword order; see tts.cpp).
SpeechProsody speech_prosody(std::string_view text);

// The OpenAI speech service: one of its models (tts-1, tts-1-hd, gpt-4o-mini-tts)
// or its host. It has voices of its own and reads no instruction in the text.
bool is_openai_speech(std::string_view endpoint, std::string_view model);

// "wav" when the model, lower-cased, contains "glm", else "mp3".
std::string_view tts_audio_format_for_provider(std::string_view model);

}  // namespace tessel
