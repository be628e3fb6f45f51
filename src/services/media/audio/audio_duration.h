// The length of an audio file (dubbing, background music): the one reader of
// sound lengths in the program, so that a draft, a film and an import agree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace scrivane::media {

// Whole milliseconds, in microseconds, of the sound as it plays (an MP3
// without its encoder padding); nothing when the file cannot be opened as
// audio or tells no length.
std::optional<std::int64_t> audio_duration_us(const std::filesystem::path& path);

}  // namespace scrivane::media
