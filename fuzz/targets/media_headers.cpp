// The headers of clips and pictures that AI services and users hand in: the
// MP4 box walk and the animated-PNG chunk scan.
#include <cstdint>
#include <string_view>

#include "services/media/video/media_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  scrivane::media::MemorySource mp4(bytes);
  (void)scrivane::media::read_mp4_movie(mp4);
  scrivane::media::MemorySource png(bytes);
  (void)scrivane::media::is_animated_png(png);
  return 0;
}
