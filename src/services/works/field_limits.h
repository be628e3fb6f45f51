// The lengths that the fields of works, chapters and the story bible may
// have, beside the chapter text's own limit: a field past them would make
// its object too large to be shown in the page or read back by an
// assistant in one answer. Every write of such a field goes through these
// checks, whichever door it came by (the page, the assistants, a package,
// a rename).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/works/records.h"
#include "shared/error.h"

namespace scrivane::works {

// Names, titles, labels and tags.
inline constexpr std::size_t kShortFieldMaxChars = 200;
// Outlines, descriptions and notes.
inline constexpr std::size_t kLongFieldMaxChars = 20'000;
// Tags of one character.
inline constexpr std::size_t kTraitsMaxCount = 100;

// InvalidInput "{label}过长（{n} 字，上限 {limit} 字）", in characters.
Result<void> check_field_length(std::string_view label, std::string_view text, std::size_t limit);
// InvalidInput "{label}不能含控制字符（换行、制表符、NUL 等）" for a text of a
// single-line field (a title, a name, a tag, a volume) that holds one.
Result<void> check_single_line(std::string_view label, std::string_view text);

Result<void> check_project_fields(const ProjectInput& input);
Result<void> check_chapter_fields(const ChapterInput& input);
Result<void> check_character_fields(const CharacterInput& input);
Result<void> check_worldbuilding_fields(const WorldbuildingInput& input);
Result<void> check_timeline_fields(const TimelineInput& input);

// The label and limit of a text column of the story bible's tables
// ("character", "worldbuilding", "timeline") or a chapter's title and
// outline, as a rename rewrites them; none for a column without one.
struct FieldLimit {
  std::string_view label;
  std::size_t chars;
  bool single_line = false;  // names, titles, labels and tags: one line, no control characters
};
std::optional<FieldLimit> column_limit(std::string_view table, std::string_view column);

}  // namespace scrivane::works
