// The transitions the films offer: the one list that both films' readers
// check against and that the page's choices are generated from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::film {

// A transition name with its label on the page; "none" cuts hard, every
// other name is ffmpeg's xfade transition of that name.
struct TransitionChoice {
  std::string_view value, label;
};
SCRIVANE_PUBLISHED(TRANSITIONS)
inline constexpr TransitionChoice kTransitionChoices[] = {
    {"fade", "叠化"},         {"fadeblack", "黑场"},      {"fadewhite", "白场"},
    {"slideleft", "左滑"},    {"slideright", "右滑"},     {"wipeleft", "擦除"},
    {"circleopen", "圆形展开"}, {"smoothleft", "平滑左移"}, {"none", "无（硬切）"},
};
SCRIVANE_PUBLISHED(DEFAULT_TRANSITION)
inline constexpr std::string_view kDefaultTransition = "fade";
// How long a transition lasts when a request names none, in seconds.
SCRIVANE_PUBLISHED(DEFAULT_TRANSITION_SECS)
inline constexpr double kDefaultTransitionSecs = 0.3;

// The name of a choice or of one of its aliases ("dissolve", "叠化", "黑场",
// "白场", "滑动", "擦除"), trimmed; "" is "none". An unknown name is
// InvalidInput naming it and every choice.
Result<std::string> check_transition_name(std::string_view name);

// The xfade name for a transition choice or alias (trimmed, case kept), or
// none for hard cuts and unknown names.
std::optional<std::string_view> xfade_transition_name(std::string_view name);

}  // namespace scrivane::film
