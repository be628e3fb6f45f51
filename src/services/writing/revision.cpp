/*
 * Fills one user message with the trimmed chapter followed by its numbered problems, puts the
 * story context in front of it, and pairs it with the fixed system prompt.
 */
#include "services/writing/revision.h"

#include <fmt/format.h>

#include "prompts/texts.h"
#include "services/ai/json_repair.h"
#include "shared/text.h"

namespace scrivane::writing {

std::vector<ai::ChatMessage> build_revision_messages(std::string_view context, std::string_view title,
                                                 std::string_view text, const std::vector<ConflictItem>& conflicts) {
  std::string problems = "【待修正的问题】\n";
  std::size_t n = 0;
  // A conflict with setting "年龄", issue "前后不一" and a blank suggestion becomes "1. [年龄] 前后不一".
  // Blank settings and suggestions lose their brackets too, while an entry with a blank issue
  // still uses up a number.
  for (const auto& c : conflicts) {
    problems += fmt::format("{}. ", ++n);
    if (auto setting = text::trim_whitespace(c.setting); !setting.empty()) problems += fmt::format("[{}] ", setting);
    problems += text::trim_whitespace(c.issue);
    if (auto suggestion = text::trim_whitespace(c.suggestion); !suggestion.empty())
      problems += fmt::format("（建议：{}）", suggestion);
    problems += "\n";
  }

  std::string chapter;
  if (auto t = text::trim_whitespace(title); !t.empty()) chapter = fmt::format("【本章正文】《{}》\n", t);
  else chapter = "【本章正文】\n";
  chapter += text::trim_whitespace(text);
  chapter += "\n\n";
  chapter += problems;
  return {{"system", std::string(prompts::revision::system())}, {"user", ai::after_story_context(context, chapter)}};
}

}  // namespace scrivane::writing
