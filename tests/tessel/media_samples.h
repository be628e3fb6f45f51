// Image bytes for the media client tests: signature-only stand-ins, real
// PNG files written here (stored deflate blocks, no codec needed) and the
// size of a JPEG read from its frame header.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessel::test {

// `size` bytes that start with the PNG signature.
inline std::string png_like(std::size_t size) {
  // A size below eight cuts the signature short; 12 gives the eight signature bytes and four 'p'.
  std::string out = "\x89PNG\r\n\x1a\n";
  out.resize(size, 'p');
  return out;
}

// `size` bytes that start like a JPEG. The filler is no valid segment: jpeg_size reads "jj" as
// length 0x6A6A and then runs past the end or lands on a 'j', so it returns nullopt.
inline std::string jpeg_like(std::size_t size) {
  std::string out = "\xFF\xD8\xFF\xE0";
  out.resize(size, 'j');
  return out;
}

namespace detail_png {
// Returns the running register without the final inversion, so a result can be passed back in as
// `crc` to continue; chunk() does the inversion.
inline std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0xFFFFFFFFu) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}
// Big-endian, as PNG wants: 13 becomes 00 00 00 0D.
inline void put32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}
// The length counts `data` alone, while the CRC covers type and data, hence the joined `body`.
inline void chunk(std::string& out, std::string_view type, std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put32(out, crc32(body) ^ 0xFFFFFFFFu);
}
}  // namespace detail_png

// An 8-bit RGB PNG; `pixel(x, y)` gives 0xRRGGBB.
inline std::string real_png(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
  using namespace detail_png;
  // Each row takes 1 + 3 * width bytes, so a 2x2 image has 14.
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = pixel(x, y);
      raw += static_cast<char>((p >> 16) & 0xFF);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
    }
  }
  std::string z = "\x78\x01";
  // Adler-32 of the uncompressed bytes. The loop reads unsigned char so that bytes from 0x80 up
  // add their positive value.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes because its length is 16 bits: 70000 bytes become
  // blocks of 65535 and 4465, the last one flagged 1. Testing `at == 0` still writes one empty
  // final block for empty input.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    // The length's complement follows it, low byte first: 14 is written 0E 00 F1 FF.
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    if (raw.empty()) break;
  }
  put32(z, (b << 16) | a);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  // The explicit 5 keeps the zero bytes, at which a plain C string would end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

// Width and height from a JPEG's start-of-frame segment.
inline std::optional<std::pair<int, int>> jpeg_size(std::string_view jpeg) {
  // Skips the two-byte start marker without checking it.
  std::size_t i = 2;
  while (i + 9 < jpeg.size()) {
    if (static_cast<unsigned char>(jpeg[i]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    const std::size_t len = (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
    // C4 is a Huffman table, not a frame, so the range stops at C3. Height is stored before width.
    if (marker >= 0xC0 && marker <= 0xC3) {
      const int h = (static_cast<unsigned char>(jpeg[i + 5]) << 8) | static_cast<unsigned char>(jpeg[i + 6]);
      const int w = (static_cast<unsigned char>(jpeg[i + 7]) << 8) | static_cast<unsigned char>(jpeg[i + 8]);
      return std::pair{w, h};
    }
    // `len` includes its own two bytes but not the marker's: length 16 at offset 2 leads to offset
    // 20.
    i += 2 + len;
  }
  return std::nullopt;
}

}  // namespace tessel::test
