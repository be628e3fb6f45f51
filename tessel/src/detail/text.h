// Text helpers of the library's own (UTF-8 in std::string). Not part of the
// public interface.
#pragma once

// Marks a parameter the result views into: clang refuses a temporary there.
#if defined(__clang__)
#define TESSEL_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define TESSEL_LIFETIMEBOUND
#endif

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::detail {

// Length of the well-formed UTF-8 sequence starting at s[i], with its scalar
// value in `cp`; 0 when the bytes there are not one.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid_utf8(std::string_view s);

// Appends `s`, every maximal ill-formed subsequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view s);
std::string utf8_lossy(std::string_view s);

// Byte length of the first `max_chars` characters of `s` (ill-formed bytes
// count as one character each), and whether `s` has more than that.
std::size_t prefix_bytes(std::string_view s, std::size_t max_chars, bool* more = nullptr);

bool is_unicode_space(char32_t c);
// Removes Unicode White_Space at both ends.
std::string_view trim(std::string_view s TESSEL_LIFETIMEBOUND);
std::string_view trim_start(std::string_view s TESSEL_LIFETIMEBOUND);
std::string_view trim_end(std::string_view s TESSEL_LIFETIMEBOUND);
// Removes every trailing occurrence of `c`.
std::string_view strip_trailing(std::string_view s TESSEL_LIFETIMEBOUND, char c);

std::string ascii_lower(std::string_view s);
bool contains(std::string_view haystack, std::string_view needle);

}  // namespace tessel::detail
