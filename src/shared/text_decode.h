// Decoders of the text encodings that users' files arrive in: UTF-8, UTF-16
// with a byte-order mark, and GBK (read as the web reads it: GB18030, with
// the lone byte 0x80 as €).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivane::text {

bool is_valid_utf8(std::string_view bytes);

// Strict forms: nullopt on any sequence that does not decode.
std::optional<std::string> decode_utf16(std::string_view bytes, bool little_endian);
std::optional<std::string> decode_gb18030(std::string_view bytes);

// Lossy forms: every sequence that does not decode becomes U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool little_endian);
std::string decode_gb18030_lossy(std::string_view bytes);

}  // namespace scrivane::text
