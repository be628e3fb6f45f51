// The checks of an audio file that a user offers as a shot's dubbing: the
// file itself (existence, extension, size), a WAV whose header promises more
// than the file holds, and what FFmpeg's libavformat recognises in the
// content (format, duration), read from memory or straight from the file.
// The stored extension follows the content, never the file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane::media {

inline constexpr std::uint64_t kMaxAudioFileBytes = 209'715'200;  // 200 MiB

// The size of a file that may be imported: an existing, non-empty file of at
// most 200 MiB named .mp3, .wav, .m4a, .aac, .ogg or .flac (any case).
Result<std::uint64_t> check_audio_file(const std::filesystem::path& path);

// "音频文件过大（{size} MiB，上限 200 MiB）", the size rounded up to a tenth.
std::string too_large_audio_message(std::uint64_t size);

struct AudioInfo {
  std::uint64_t duration_ms = 0;  // truncated
  std::string ext;                // "aac", "flac", "mp3", "m4a", "ogg" or "wav"
  std::string format;             // as the library names it
};

// The inspection of the content: WAV completeness, the recognised format
// and its stored extension, then the duration limits (0.1 s to 60 min).
Result<AudioInfo> inspect_audio_bytes(std::string_view bytes);
Result<AudioInfo> inspect_audio_file(const std::filesystem::path& path);

// The length of the sound as it plays, in microseconds: the encoder's delay
// and padding of an MP3 left out, otherwise the container's length. Nothing
// when no audio stream is recognised or it tells no length.
std::optional<std::int64_t> played_audio_length_us(const std::filesystem::path& path);

// The WAV check alone: a RIFF/WAVE file whose "data" chunk ends beyond the
// end of the file. Anything that is not such a file passes.
bool is_truncated_wav(std::string_view bytes);

}  // namespace scrivane::media
