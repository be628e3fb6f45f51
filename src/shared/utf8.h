#pragma once

#include <string>
#include <string_view>

namespace scrivane {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD
// (file names on Linux are bytes; the page and JSON need Unicode).
std::string utf8_lossy(std::string_view bytes);

}  // namespace scrivane
