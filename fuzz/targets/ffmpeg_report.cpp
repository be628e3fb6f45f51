// ffmpeg's report on a file the user or a service supplied: the stream line
// that gives a clip's picture size and the duration line of a recording.
#include <cstdint>
#include <string_view>

#include "services/film/assembly/film_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view report(reinterpret_cast<const char*>(data), size);
  (void)scrivane::film::parse_video_geometry(report);
  (void)scrivane::film::parse_media_duration(report);
  return 0;
}
