/*
 * Maps what a request calls a transition, by value or by alias, to a value of kTransitionChoices.
 * Both public functions trim the name and share one lookup; they differ in that one reports an
 * unknown name as an error and the other answers nothing.
 */
#include "services/film/transitions.h"

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::film {
namespace {

struct TransitionAlias {
  std::string_view name, choice;
};
constexpr TransitionAlias kAliases[] = {
    {"dissolve", "fade"}, {"叠化", "fade"}, {"黑场", "fadeblack"}, {"白场", "fadewhite"},
    {"滑动", "slideleft"}, {"擦除", "wipeleft"},
};

// The result views a string literal, so it outlives the name passed in. An alias's target is not
// looked up again, so it must itself be a listed value.
std::optional<std::string_view> choice_of(std::string_view name) {
  for (const auto& c : kTransitionChoices)
    if (c.value == name) return c.value;
  for (const auto& a : kAliases)
    if (a.name == name) return a.choice;
  return std::nullopt;
}

}  // namespace

Result<std::string> check_transition_name(std::string_view name) {
  const std::string_view trimmed = text::trim_whitespace(name);
  if (trimmed.empty()) return std::string("none");
  if (auto c = choice_of(trimmed)) return std::string(*c);
  // Starts with "none" and skips it in the loop, giving "none / fade / fadeblack / ...".
  std::string choices = "none";
  for (const auto& c : kTransitionChoices)
    if (c.value != "none") choices += " / " + std::string(c.value);
  return fail(AppError::invalid_input(fmt::format("转场「{}」不存在，可选：{}", text::echo_cut(name), choices)));
}

std::optional<std::string_view> xfade_transition_name(std::string_view name) {
  auto c = choice_of(text::trim_whitespace(name));
  if (!c || *c == "none") return std::nullopt;
  return c;
}

}  // namespace scrivane::film
