#include "services/media/video/video_probe.h"

#include <array>

namespace scrivane::media {

bool is_supported_video_header(std::string_view head, std::uint64_t file_size) {
  if (head.size() >= 4 && head.substr(0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4)) return true;
  if (head.size() < 8) return false;
  static constexpr std::array<std::string_view, 7> kBoxTypes = {"ftyp", "moov", "mdat", "wide",
                                                                "free", "skip", "pnot"};
  const std::string_view type = head.substr(4, 4);
  bool known = false;
  for (auto t : kBoxTypes) known = known || t == type;
  if (!known) return false;
  std::uint64_t size = 0;
  for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<std::uint8_t>(head[static_cast<std::size_t>(i)]);
  // 0: the box runs to the end; 1: a 64-bit size follows.
  return size == 0 || size == 1 || (size >= 8 && size <= file_size);
}

}  // namespace scrivane::media
