// The camelCase spelling of a snake_case key, in which the doors' callers
// write the keys of their own arguments. Header-only: the assistants' bridge,
// which links nothing of the program, spells keys by the same rule.
#pragma once

#include <string>
#include <string_view>

namespace scrivane {

// "include_media" -> "includeMedia".
inline std::string camel_case(std::string_view key) {
  std::string out;
  bool upper = false;
  for (char c : key) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

}  // namespace scrivane
