/*
 * Checks the text fields of works, chapters, characters, worldbuilding entries and timeline events
 * against one table of labels and limits. The check functions for each input look up a column's
 * rule, refuse control characters where the field is a single line, then measure the length. They
 * stop at the first field that fails, so the caller gets one message, naming that field by its
 * label. column_limit gives the same rules to callers that have only a table and column name.
 */
#include "services/works/field_limits.h"

#include <fmt/format.h>

#include "shared/text.h"

namespace scrivane::works {
namespace {

struct Column {
  std::string_view table, column;
  FieldLimit limit;
};

// Entries without the third value take single_line = false, so long fields may hold line breaks
// and tabs.
constexpr Column kColumns[] = {
    {"project", "title", {"书名", kShortFieldMaxChars, true}},
    {"chapter", "title", {"章节标题", kShortFieldMaxChars, true}},
    {"chapter", "volume", {"卷名", kShortFieldMaxChars, true}},
    {"chapter", "outline", {"章节大纲", kLongFieldMaxChars}},
    {"character", "name", {"姓名", kShortFieldMaxChars, true}},
    {"character", "role", {"定位", kShortFieldMaxChars, true}},
    {"character", "one_liner", {"一句话简介", kLongFieldMaxChars}},
    {"character", "appearance", {"外貌", kLongFieldMaxChars}},
    {"character", "personality", {"性格", kLongFieldMaxChars}},
    {"character", "relations", {"关系", kLongFieldMaxChars}},
    {"character", "notes", {"备注", kLongFieldMaxChars}},
    {"character", "traits", {"特征标签", kShortFieldMaxChars, true}},  // each tag
    {"worldbuilding", "category", {"分类", kShortFieldMaxChars, true}},
    {"worldbuilding", "term", {"词条", kShortFieldMaxChars, true}},
    {"worldbuilding", "description", {"说明", kLongFieldMaxChars}},
    {"timeline", "time_label", {"时间标签", kShortFieldMaxChars, true}},
    {"timeline", "event", {"事件", kLongFieldMaxChars}},
};

// Dereferences the lookup without testing it, so each table and column passed here must have an
// entry in kColumns. Add the entry before adding a check that uses it.
FieldLimit limit_of(std::string_view table, std::string_view column) { return *column_limit(table, column); }

Result<void> check(std::string_view table, std::string_view column, const std::string& text) {
  const FieldLimit limit = limit_of(table, column);
  if (limit.single_line) TRY(check_single_line(limit.label, text));
  return check_field_length(limit.label, text, limit.chars);
}

// An absent field passes; one that is present but empty is still run through the check above.
Result<void> check(std::string_view table, std::string_view column, const std::optional<std::string>& text) {
  if (!text) return {};
  return check(table, column, *text);
}

}  // namespace

Result<void> check_field_length(std::string_view label, std::string_view text, std::size_t limit) {
  // A UTF-8 byte never stands for more than one character.
  if (text.size() <= limit) return {};
  // Characters are counted only when the byte size is past the limit. With a limit of 200, a title
  // of 100 Chinese characters takes 300 bytes in UTF-8, fails the quick test, is counted as 100
  // and passes.
  const std::size_t chars = text::char_count(text);
  if (chars <= limit) return {};
  return fail(AppError::invalid_input(fmt::format("{}过长（{} 字，上限 {} 字）", label, chars, limit)));
}

Result<void> check_single_line(std::string_view label, std::string_view text) {
  if (!text::has_control_char(text)) return {};
  return fail(AppError::invalid_input(fmt::format("{}不能含控制字符（换行、制表符、NUL 等）", label)));
}

std::optional<FieldLimit> column_limit(std::string_view table, std::string_view column) {
  for (const auto& c : kColumns)
    if (c.table == table && c.column == column) return c.limit;
  return std::nullopt;
}

Result<void> check_project_fields(const ProjectInput& input) { return check("project", "title", input.title); }

// The chapter's content is not looked at here; its limit is check_chapter_length's.
Result<void> check_chapter_fields(const ChapterInput& input) {
  TRY(check("chapter", "title", input.title));
  TRY(check("chapter", "volume", input.volume));
  return check("chapter", "outline", input.outline);
}

Result<void> check_character_fields(const CharacterInput& input) {
  TRY(check("character", "name", input.name));
  TRY(check("character", "role", input.role));
  TRY(check("character", "one_liner", input.one_liner));
  TRY(check("character", "appearance", input.appearance));
  TRY(check("character", "personality", input.personality));
  TRY(check("character", "relations", input.relations));
  TRY(check("character", "notes", input.notes));
  if (!input.traits) return {};
  // The number of tags is tested before the tags themselves: 100 pass, 101 are refused. Each tag
  // is then held to the short single-line limit on its own, not to a total.
  if (input.traits->size() > kTraitsMaxCount)
    return fail(AppError::invalid_input(
        fmt::format("特征标签太多（{} 项，上限 {} 项）", input.traits->size(), kTraitsMaxCount)));
  for (const auto& tag : *input.traits) TRY(check("character", "traits", tag));
  return {};
}

Result<void> check_worldbuilding_fields(const WorldbuildingInput& input) {
  TRY(check("worldbuilding", "category", input.category));
  TRY(check("worldbuilding", "term", input.term));
  return check("worldbuilding", "description", input.description);
}

Result<void> check_timeline_fields(const TimelineInput& input) {
  TRY(check("timeline", "time_label", input.time_label));
  return check("timeline", "event", input.event);
}

}  // namespace scrivane::works
