// Local-time stamps finer than a second, for the names of covers, imported
// music and export work folders.
#pragma once

#include <string>
#include <string_view>

namespace scrivane::film {

// "%Y%m%d%H%M%S", then `separator`, then the milliseconds as three digits.
std::string local_stamp_millis(std::string_view separator = "");

}  // namespace scrivane::film
