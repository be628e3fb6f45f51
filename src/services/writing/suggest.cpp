/*
 * Asks the chat model for JSON suggestions and hands them back as typed records. Both entry points
 * resolve the provider, let a content type template write the messages, and give ask_json a reader
 * that turns the cleaned reply into the result type. Topics start from the request alone, while a
 * blurb first needs a stored work with some text in it.
 */
#include "services/writing/suggest.h"

#include <optional>
#include <string_view>

#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/content_type/mod.h"
#include "services/works/project.h"
#include "services/writing/json_ask.h"
#include "shared/text.h"

namespace scrivane::writing {
namespace {

constexpr std::string_view kTopicLabel = "选题";
constexpr float kTopicTemperature = 0.9f;
constexpr std::string_view kDefaultContentType = "novel";
constexpr std::string_view kBlurbLabel = "作品信息";
constexpr float kBlurbTemperature = 0.7f;

}  // namespace

// Chapters "  A ", "" and "B" give "A", a blank line and "B". When no chapter has text the result
// is empty, which suggest_blurb uses as its sign that there is nothing to describe.
std::string work_text(std::span<const works::Chapter> chapters) {
  std::string out;
  for (const auto& chapter : chapters) {
    const auto content = text::trim_whitespace(chapter.content);
    if (content.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += content;
  }
  return out;
}

Result<std::vector<TopicSuggestion>> suggest_topics(const ServiceContext& ctx,
                                                    const content_type::TopicRequest& request,
                                                    const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, request.provider_id));
  // No work exists yet, so the request names the content type; without one the novel template is
  // used.
  const auto& content_template =
      content_type::content_template_for(request.content_type.value_or(std::string(kDefaultContentType)));
  const auto messages = content_template.brainstorm_messages(request);
  const ai::JsonReplyReader<std::vector<TopicSuggestion>> read = [](const std::string& cleaned) {
    return topic_suggestions_from_reply(cleaned);
  };
  return ask_json(provider, ctx.breaker, messages, json_options(kTopicLabel, false, kTopicTemperature, cancel), read);
}

Result<BlurbDraft> suggest_blurb(const ServiceContext& ctx, const BlurbRequest& request, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const auto project = TRY(works::load_project(db, request.project_id));
  // A failed read has already returned above; this case is a work that does not exist.
  if (!project) return fail(works::work_not_found(request.project_id));
  const auto text = work_text(TRY(works::query_chapters(db, request.project_id)));
  if (text.empty()) return fail(AppError::invalid_input("作品还没有正文，无法生成简介"));
  // The database is read before the model is asked; no lock is held while it writes.
  const auto provider = TRY(ai::resolve_chat_provider(db, ctx.cipher, request.provider_id));
  // Here the stored work's own content type picks the template, not the request.
  const auto messages =
      content_type::content_template_for(project->content_type).title_genre_blurb_messages(*project, text);
  const ai::JsonReplyReader<BlurbDraft> read = [](const std::string& cleaned) { return blurb_draft_from_reply(cleaned); };
  return ask_json(provider, ctx.breaker, messages, json_options(kBlurbLabel, true, kBlurbTemperature, cancel), read);
}

}  // namespace scrivane::writing
