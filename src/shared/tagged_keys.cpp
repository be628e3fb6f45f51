/*
 * Refuses an object with a key outside a given list, and names the accepted keys in the error.
 */
#include "shared/tagged_keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::json_read {

ReadError only_keys(const Json& v, std::initializer_list<std::string_view> members) {
  // A value that is no object has no keys to judge, so it passes here.
  if (!detail::strict_reading() || !v.is_object()) return std::nullopt;
  for (const auto& item : v.items()) {
    const std::string& key = item.key();
    if (key == "kind" || std::ranges::find(members, key) != members.end()) continue;
    std::string names = "`kind`";
    for (auto name : members) names += fmt::format(", `{}`", name);
    return detail::located(fmt::format("unknown field `{}`, expected one of {}", text::echo_cut(key), names));
  }
  return std::nullopt;
}

}  // namespace scrivane::json_read
