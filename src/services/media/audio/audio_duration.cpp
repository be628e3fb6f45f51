/*
 * Cuts the played length down to whole milliseconds: 1,234,567 us becomes 1,234,000 us.
 */
#include "services/media/audio/audio_duration.h"

#include "services/media/audio/audio_probe.h"

namespace scrivane::media {

std::optional<std::int64_t> audio_duration_us(const std::filesystem::path& path) {
  auto us = played_audio_length_us(path);
  if (!us) return std::nullopt;
  return *us / 1000 * 1000;
}

}  // namespace scrivane::media
