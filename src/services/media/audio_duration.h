// The length of an audio file (dubbing, background music) as the container
// reader gives it, without decoding the sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace scrivane::media {

// Whole milliseconds, in microseconds; nothing when the file cannot be
// opened as media or tells no length.
std::optional<std::int64_t> audio_duration_us(const std::filesystem::path& path);

}  // namespace scrivane::media
