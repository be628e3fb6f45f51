// JSON written straight into its final buffer, for answers too large to build
// as a tree first (a work's chapter list carries every chapter's text). The
// bytes are those of the tree's compact dump with invalid UTF-8 replaced by
// U+FFFD, so a reader cannot tell the two paths apart.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

namespace scrivane::json_text {

// `s` as a JSON string, quotes included.
void append_string(std::string& out, std::string_view s);
void append_int(std::string& out, std::int64_t v);
// Any other value, through the tree.
void append_tree(std::string& out, const nlohmann::ordered_json& v);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// Strings, integers, booleans and optionals directly; the rest through their
// JSON conversion (enums, lists, doubles).
template <class F>
void append(std::string& out, const F& m) {
  if constexpr (IsOptional<F>::value) {
    if (m) append(out, *m);
    else out += "null";
  } else if constexpr (std::is_same_v<F, std::string> || std::is_same_v<F, std::string_view>) {
    append_string(out, m);
  } else if constexpr (std::is_same_v<F, bool>) {
    out += m ? "true" : "false";
  } else if constexpr (std::integral<F> && std::is_signed_v<F>) {
    append_int(out, m);
  } else {
    append_tree(out, nlohmann::ordered_json(m));
  }
}

}  // namespace scrivane::json_text
