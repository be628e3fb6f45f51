/*
 * Runs the editorial passes on one stored chapter: a review that lists problems, a consistency
 * check that lists conflicts, and a revision that asks for new text against such a list. Each pass
 * loads the chapter and refuses a blank one, then resolves the provider, gathers the story context
 * and asks the AI, so a refused chapter costs no request. Both lists can be turned into JSON
 * arrays by `to_json`, and the conflicts can be fed to `revise_chapter`. The revised text goes
 * back to the caller and is not stored here.
 */
#include "services/writing/review.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/json_read.h"
#include "prompts/texts.h"
#include "services/writing/consistency.h"
#include "services/works/project.h"
#include "services/works/story_context.h"
#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/ai/retry.h"
#include "services/writing/json_ask.h"
#include "services/writing/revision.h"
#include "services/works/chapter.h"
#include "shared/text.h"

namespace scrivane::writing {
namespace {

constexpr float kReviewTemperature = 0.3f;
constexpr std::string_view kReviewLabel = "审校结果";
constexpr float kRevisionTemperature = 0.4f;
constexpr std::uint32_t kRevisionMaxTokens = 8192;
constexpr std::uint32_t kRevisionAttempts = 2;
constexpr std::string_view kRevisionVersionSource = "ai_revise";

// Writes the string fields of a record in the order its visit lists them.
struct StringFieldWriter {
  nlohmann::ordered_json& out;
  // With no `req` or `opt` beside it, a record that visits a field through either fails to compile
  // instead of losing the field silently.
  void def(const char* key, const std::string& value) { out[key] = value; }
};

template <class T>
nlohmann::ordered_json records_json(const std::vector<T>& items) {
  // Made an array up front, so an empty list gives `[]`; a default-constructed value would be
  // null.
  auto out = nlohmann::ordered_json::array();
  // Copied, because `visit` is not const and the list is.
  for (auto item : items) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    StringFieldWriter writer{object};
    item.visit(writer);
    out.push_back(std::move(object));
  }
  return out;
}

// The story context of the editorial passes; one that cannot be assembled
// leaves the prompt without it.
std::string editorial_context(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id) {
  auto context = works::assemble_story_context(db, works::full_story_context(project_id, chapter_id));
  return context ? std::move(*context) : std::string();
}

// The live chapter of the work with a text to work on; `blank` is the
// refusal of an empty one. The checks come before any provider lookup: a
// chapter read against another work's story bible gets that work's advice.
Result<works::Chapter> chapter_with_text(db::SharedDb& db, std::int64_t project_id, std::int64_t chapter_id,
                                         std::string_view blank) {
  auto chapter = TRY(works::load_project_and_chapter(db, project_id, chapter_id)).second;
  // Only the test trims; the chapter is returned with its text as loaded.
  if (text::trim_whitespace(chapter.content).empty()) return fail(AppError::invalid_input(std::string(blank)));
  return chapter;
}

}  // namespace

std::expected<std::vector<ReviewItem>, std::string> deserialize_review_items(std::string_view text) {
  auto value = parse_record_array(text, ReviewItem::kRecordName);
  if (!value) return std::unexpected(std::move(value).error());
  std::vector<ReviewItem> items;
  // The two checks read in opposite senses: parse_record_array holds a value on success, while
  // json_read::read returns something only on failure. Either message goes back as a plain string
  // for the reply reader.
  if (auto error = json_read::read(*value, items)) return std::unexpected(std::move(*error));
  return items;
}

std::vector<ai::ChatMessage> build_review_messages(std::string_view story_context, std::string_view text) {
  return {{"system", std::string(prompts::review::system())},
          {"user", ai::after_story_context(story_context, "【待审校正文】\n" + std::string(text::trim_whitespace(text)))}};
}

Result<std::vector<ReviewItem>> review_chapter(const ServiceContext& ctx,
                                               std::optional<std::int64_t> provider_id, std::int64_t project_id,
                                               std::int64_t chapter_id, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto chapter = TRY(chapter_with_text(db, project_id, chapter_id, "本章还没有正文，无法审校"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, provider_id));
  const auto messages = build_review_messages(editorial_context(db, project_id, chapter_id), chapter.content);
  // The type is spelled out because ask_json deduces its result type from the reader, which a bare
  // lambda would not allow.
  const ai::JsonReplyReader<std::vector<ReviewItem>> read = [](const std::string& cleaned) {
    return deserialize_review_items(cleaned);
  };
  // `false` is object_expected: the reply should be a list, which is what deserialize_review_items
  // parses.
  return ask_json(provider, ctx.breaker, messages, json_options(kReviewLabel, false, kReviewTemperature, cancel), read);
}

Result<std::vector<ConflictItem>> check_chapter_consistency(const ServiceContext& ctx,
                                                            std::optional<std::int64_t> provider_id,
                                                            std::int64_t project_id, std::int64_t chapter_id,
                                                            const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto chapter = TRY(chapter_with_text(db, project_id, chapter_id, "本章还没有正文，无法做一致性检查"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, provider_id));
  return check_consistency(provider, ctx.breaker, editorial_context(db, project_id, chapter_id), chapter.content,
                           cancel);
}

Result<std::string> revise_chapter(const ServiceContext& ctx, std::optional<std::int64_t> provider_id,
                                   std::int64_t project_id, std::int64_t chapter_id,
                                   const std::vector<ConflictItem>& conflicts, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto chapter = TRY(chapter_with_text(db, project_id, chapter_id, "本章还没有正文，无法修复"));
  // Tested after the chapter, so a blank chapter with no conflicts is refused for its missing
  // text, and before the provider, so neither refusal depends on the provider settings.
  if (conflicts.empty()) return fail(AppError::invalid_input("没有需要修复的问题"));
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, provider_id));
  // Runs before the request, with the chapter as it was loaded. The request may still fail, be
  // cancelled or come back blank, and this step is not undone then.
  works::keep_version_before_ai(db, chapter, kRevisionVersionSource);
  const auto messages = build_revision_messages(editorial_context(db, project_id, chapter_id), chapter.title,
                                                chapter.content, conflicts);
  auto reply = TRY(ai::chat_with_retry(kRevisionTemperature, kRevisionMaxTokens, provider, messages, {}, cancel,
                                   kRevisionAttempts, ctx.breaker, ctx.clock));
  // Three outcomes are told apart: TRY passes on an error, no value means the flag stopped the
  // call, and a value may still be blank, which the next check refuses.
  if (!reply) return fail(AppError::cancelled());
  if (text::trim_whitespace(*reply).empty()) return fail(AppError::custom("修复返回空内容，请重试"));
  return std::move(*reply);
}

nlohmann::ordered_json to_json(const std::vector<ReviewItem>& items) { return records_json(items); }
nlohmann::ordered_json to_json(const std::vector<ConflictItem>& items) { return records_json(items); }

}  // namespace scrivane::writing
