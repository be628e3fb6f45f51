// The camelCase spelling of a snake_case key, in which the doors' callers
// write the keys of their own arguments.
#pragma once

#include <string>
#include <string_view>

namespace scrivane {

// "include_media" -> "includeMedia".
std::string camel_case(std::string_view key);

}  // namespace scrivane
