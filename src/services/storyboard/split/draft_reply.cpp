#include "services/storyboard/split/draft_reply.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "services/ai/strict_json.h"
#include "shared/json_read.h"

namespace scrivane::storyboard {

namespace {

struct KeyLister {
  std::vector<std::string_view> keys;
  template <class F> void def(const char* key, F&) { keys.push_back(key); }
  template <class F> void opt(const char* key, F&) { keys.push_back(key); }
};

const std::vector<std::string_view>& draft_keys() {
  static const std::vector<std::string_view> keys = [] {
    shots::ShotDraft probe;
    KeyLister lister;
    probe.visit(lister);
    return lister.keys;
  }();
  return keys;
}

// JSON's own white space, not Unicode's.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::expected<std::vector<shots::ShotDraft>, std::string> parse_shot_drafts(std::string_view text) {
  const auto first = std::ranges::find_if_not(text, is_json_space);
  if (first != text.end() && *first != '[') {
    // Line and column of the offending character, as the parser counts them.
    std::uint32_t line = 1, column = 1;
    for (auto it = text.begin(); it != first; ++it) {
      if (*it == '\n') line++, column = 1;
      else ++column;
    }
    ai::JsonPos pos;
    pos.line = line;
    pos.column = column;
    return std::unexpected(ai::with_position("invalid type: expected a sequence", &pos));
  }
  ai::StrictJsonOptions options;
  options.max_open = kMaxDraftNesting - 1;
  // Members of an element: the array and the element are open.
  options.refuse_duplicate = [](std::size_t open, std::string_view key) {
    return open == 2 && std::ranges::find(draft_keys(), key) != draft_keys().end();
  };
  auto parsed = ai::parse_strict_json(text, options);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  // The first character was "[", so the value is an array.
  std::vector<shots::ShotDraft> drafts;
  drafts.reserve(parsed->value.size());
  for (std::size_t i = 0; i < parsed->value.size(); ++i) {
    shots::ShotDraft draft;
    if (auto e = read(parsed->value[i], draft)) return std::unexpected(ai::with_position(*e, &parsed->pos.items[i]));
    drafts.push_back(std::move(draft));
  }
  return drafts;
}

}  // namespace scrivane::storyboard
