/*
 * Drops underscores and raises the ASCII lower-case letter after each, except leading ones: "_a_b"
 * becomes "aB", "a_1" becomes "a1".
 */
#include "shared/camel_case.h"

namespace scrivane {

std::string camel_case(std::string_view key) {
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
