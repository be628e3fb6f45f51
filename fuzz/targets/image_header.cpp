// The checks a picture from outside meets before anything decodes it: the
// signature, the header's dimensions and the completeness of JPEG and WebP.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/storyboard/images/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane::storyboard;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto format = detect_image_format(bytes);
  (void)jpeg_is_complete(bytes);
  (void)webp_is_complete(bytes);
  if (auto header = read_image_header(bytes)) {
    // A header is only ever read from the format the signature names, and
    // never with an empty side.
    if (!format || header->format != *format || header->width == 0 || header->height == 0) std::abort();
    (void)header->decoded_bytes();
  }
  return 0;
}
