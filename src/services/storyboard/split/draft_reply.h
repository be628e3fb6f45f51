// The chat model's storyboard reply, read into shot drafts. Strict JSON with
// the draft's own tolerance and nothing more: the reply must be one array
// (a wrapping object or prose is refused; the caller cleans fences first),
// elements must be objects, a known key given twice in one element fails,
// and nesting 128 levels deep fails (the array is the first level).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "services/shots/records.h"

namespace scrivane::storyboard {

inline constexpr std::size_t kMaxDraftNesting = 128;

// The drafts in the array's order, texts exactly as written; or the
// reader's description of the first fault with its line and column.
std::expected<std::vector<shots::ShotDraft>, std::string> parse_shot_drafts(std::string_view text);

}  // namespace scrivane::storyboard
