// Decoding and encoding of PNG, JPEG and WebP (and decoding of GIF) through the image library.
// Every entry point reads the header first and refuses an image whose
// decoded pixels would exceed the caller's budget, so nothing unbounded is
// ever decoded. All of it blocks: run it on a blocking worker.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::storyboard {

enum class CodecFailure {
  TooLarge,     // the decoded pixels would exceed the budget
  Undecodable,  // unknown format, damaged data
  Encode,       // the encoder refused
};

struct CodecError {
  CodecFailure kind;
  std::string message;  // the library's own words
};

// Decodes every pixel once and throws them away; nothing when the image
// decodes within `limit` bytes of decoded pixels.
std::optional<CodecError> check_full_decode(std::string_view bytes, std::uint64_t limit);

struct ThumbnailOptions {
  std::uint32_t edge = 256;  // the result fits in edge × edge
  int quality = 78;
  std::uint64_t limit = 134'217'728;  // decoded bytes
};

// A baseline 8-bit RGB JPEG of the image scaled (up or down, aspect kept) so
// that it fits the square: each side is round(side × factor), at least 1.
// An alpha channel is dropped, not composited.
std::expected<std::string, CodecError> encode_thumbnail_jpeg(std::string_view bytes,
                                                             const ThumbnailOptions& options);

// The size a thumbnail of a width × height image gets for `edge`.
struct Size {
  std::uint32_t width, height;
  bool operator==(const Size&) const = default;
};
Size thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge);

}  // namespace scrivane::storyboard

namespace scrivane::storyboard {

enum class StripFormat { Png, Jpeg, Webp };

struct Strip {
  std::string encoded;
  std::uint32_t width = 0, height = 0;
  std::size_t pictures = 0;  // how many were readable and placed
};

// The pictures stacked top to bottom on opaque white, each centred
// ((W − w) / 2), never scaled, drawn source-over; W is the widest picture,
// the height their sum. Pictures that cannot be read are left out. The
// canvas (W × H × 4 bytes) must stay within `limit`: checked on the headers
// before anything is decoded. JPEG at quality 75, WebP lossless, PNG and
// WebP with an opaque alpha band.
std::expected<Strip, CodecError> compose_vertical_strip(const std::vector<std::string>& pictures,
                                                        StripFormat format, std::uint64_t limit);

}  // namespace scrivane::storyboard
