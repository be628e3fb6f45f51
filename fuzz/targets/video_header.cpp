// The first bytes of a file that a user offers as a shot's own clip.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "services/media/video/video_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Bytes 0..7 give the file's length as the file system reports it; the
  // rest is the file's head.
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, sizeof file_size);
  const std::string_view head(reinterpret_cast<const char*>(data + 8), size - 8);
  (void)scrivane::media::is_supported_video_header(head, file_size);
  (void)scrivane::media::is_supported_video_header(head, head.size());
  return 0;
}
