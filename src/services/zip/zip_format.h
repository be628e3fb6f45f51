// The zip format's record signatures, sizes and little-endian fields, shared
// by the archive's reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/error.h"

namespace scrivane::zip::format {

// Values as le32 reads them; in the file 0x04034b50 is the bytes 50 4b 03 04, "PK" first.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
// Fixed parts only; names, extra fields and comments follow them.
constexpr std::size_t kEndSize = 22, kZip64EndSize = 56, kLocatorSize = 20;
constexpr std::size_t kCentralSize = 46, kLocalSize = 30;
// Doubles as the marker for "see the zip64 field", so a value equal to it already needs zip64.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
// A directory larger than this is no package of ours and not worth reading.
constexpr std::uint64_t kMaxCentralDirectory = 256ull << 20;
// Flag bit 11: the entry name is UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;
// Octal: a regular file with mode rw-r--r--.
constexpr std::uint32_t kUnixMode0644 = 0100644u;

// Built byte by byte, so neither alignment nor the host's byte order matters.
inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const unsigned char* p) {
  // Widened before shifting: a top byte of 0x80 or more would not fit a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// Low byte first: 0x1234 is appended as 34 12.
inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & kMax32));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

inline AppError bad_zip(std::string why) { return AppError::invalid_input(std::move(why)); }

}  // namespace scrivane::zip::format
