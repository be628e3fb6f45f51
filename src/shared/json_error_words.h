// The JSON reader's message in plain words. Header-only: the assistants'
// bridge, which links nothing of the program, says a fault in the same words
// as the program's endpoint.
#pragma once

#include <string>
#include <string_view>

namespace scrivane {

// The message without the library's tag, and the two faults a valid-looking
// text can hold said plainly; `cut` shortens the number echoed, `rest` takes
// any other message.
template <class Cut, class Rest>
std::string plain_json_reader_error(std::string_view what, Cut cut, Rest rest) {
  if (what.starts_with("[json.exception.")) {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  // "number overflow parsing '1e400'"
  constexpr std::string_view kOverflow = "number overflow parsing '";
  if (what.starts_with(kOverflow)) {
    std::string_view number = what.substr(kOverflow.size());
    if (number.ends_with('\'')) number.remove_suffix(1);
    return "number out of range: " + cut(number);
  }
  // "parse error at line 1, column 9: syntax error while parsing value -
  // invalid string: surrogate U+D800..U+DBFF must be followed by ..."
  if (what.find("surrogate U+D") != std::string_view::npos) {
    const auto colon = what.find(": ");
    const std::string_view where = colon == std::string_view::npos ? std::string_view() : what.substr(0, colon);
    return std::string(where.empty() ? "parse error" : where) +
           ": a \\u escape holds half a surrogate pair (U+D800–U+DFFF come only as a high and a low half together)";
  }
  return rest(what);
}

}  // namespace scrivane
