/*
 * Builds the prompt that condenses one chapter, and stores the resulting line. The two functions
 * do not call each other: the caller asks the model in between.
 */
#include "services/writing/summary.h"

#include <fmt/format.h>

#include "services/works/story_context.h"
#include "shared/text.h"

namespace scrivane::writing {
namespace {

constexpr std::size_t kSummaryTextChars = 4000;

constexpr std::string_view kSummarySystem =
    "你是网文编辑。请用 1-2 句话（不超过 60 "
    "字）概括本章核心剧情进展，务必保留关键人物名、核心转折与本章新增设定（这是后续章节前情索引最需要的信息）。只输出摘要"
    "本身，不要任何前缀、序号、引号或解释。";

}  // namespace

std::vector<ai::ChatMessage> build_summary_messages(std::string_view title, std::string_view text) {
  return {
      ai::ChatMessage{"system", std::string(kSummarySystem)},
      ai::ChatMessage{"user", fmt::format("章节标题：{}\n正文：\n{}", text::trim_whitespace(title),
                                      works::clip_text_middle(text, kSummaryTextChars))},
  };
}

Result<bool> save_chapter_summary(db::SharedDb& db, std::int64_t chapter_id, std::string_view summary) {
  // Checked before the lock is taken, so a blank summary never reaches the UPDATE.
  TRY(ai::require_non_empty_reply(std::string(summary)));
  auto conn = TRY(db.lock());
  const auto changed =
      TRY(conn->execute("UPDATE chapter SET summary = ?2 WHERE id = ?1 AND deleted_at IS NULL", chapter_id, summary));
  // The WHERE clause skips deleted chapters, so zero changed rows covers both a wrong id and a
  // deleted chapter.
  return changed > 0;
}

}  // namespace scrivane::writing
