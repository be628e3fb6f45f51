// The font table reader behind subtitle measuring: directory, head, hhea,
// hmtx, OS/2 and the cmap subtables (formats 4 and 12).
#include <cstdint>
#include <string_view>

#include "services/film/subtitles/subtitle_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view font(reinterpret_cast<const char*>(data), size);
  (void)scrivane::film::read_font_metrics(font);
  return 0;
}
