#pragma once

#include <string>
#include <string_view>

namespace scrivane {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD
// (file names on Linux are bytes; the page and JSON need Unicode).
std::string utf8_lossy(std::string_view bytes);

// The same, except that a character cut off part-way (a lead byte followed
// by fewer continuation bytes than it needs, as a parser's excerpt of the
// bytes it last read leaves it) is dropped whole, so that the text reads as
// if cut at the character's start.
std::string utf8_whole_chars(std::string_view bytes);

}  // namespace scrivane
