// The story context: what the model is told about a work before most AI
// writing calls (the work, its story bible, the story so far and the outline
// of the chapter at hand), under the section headings the prompts refer to
// (【作品】, 【设定集·角色】, 【前文脉络】, 【本章章纲】 ...). Built from the
// database on every call; each read takes the lock for its own statement,
// so concurrent edits may land between reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/db.h"
#include "services/works/chapter.h"
#include "shared/error.h"

namespace scrivane::works {

inline constexpr std::string_view kContextLogTarget = "scrivane_lib::services::ai::context";
// Only logged when exceeded.
inline constexpr std::uint64_t kContextSoftLimitTokens = 8000;

struct StoryContextOptions {
  std::optional<std::int64_t> chapter_id;  // absent for work-level contexts
  std::int64_t project_id = 0;
  // Estimated tokens of the previous chapter's ending; 0 leaves it out.
  std::uint64_t preceding_budget = 0;
  // Entries taken from each story-bible list; 0 leaves the story bible out.
  std::uint64_t settings_budget = 0;
  bool include_preceding = false;
  bool include_outline = false;
};

// The set of chapter writing, assistance, the storyboard split, reviews and
// revisions: previous ending 1800 tokens, 12 entries per list, both flags on.
StoryContextOptions full_story_context(std::int64_t project_id, std::optional<std::int64_t> chapter_id);
// The story bible alone (drafts and extraction).
StoryContextOptions bible_story_context(std::int64_t project_id, std::uint64_t settings_budget);

// The context text, possibly empty (a missing work gives the empty text).
// A database error of any read ends it with that error. The outline of a
// chapter of another work is never taken, and such a chapter counts as not
// in the list (every chapter of the work precedes it).
Result<std::string> assemble_story_context(db::SharedDb& db, const StoryContextOptions& options);

// The text when it has at most max_chars characters; else its first two
// thirds of the budget, "\n……（中间略）……\n" and the last third.
std::string clip_text_middle(std::string_view text, std::size_t max_chars);

// The end of a chapter within a token budget (1 per CJK character, 0.25 per
// other character): the whole text when its estimate fits, else "……" and
// the longest tail that fits. Empty for budget 0.
std::string text_ending_within(std::string_view content, std::uint64_t budget);

// The work's style prompt and style sample, trimmed; two empty texts when
// the work is missing or cannot be read.
std::pair<std::string, std::string> load_project_for_prompt(db::SharedDb& db, std::int64_t project_id);

// Keeps a chapter's text as a version before an AI operation replaces it.
// Best effort: a failure is logged once and the operation goes on.
void keep_version_before_ai(db::SharedDb& db, const works::Chapter& chapter, std::string_view source);

}  // namespace scrivane::works
