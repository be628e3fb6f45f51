#include "mcp/tool_arms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/args.h"
#include "mcp/event_sink.h"
#include "mcp/tool_forms.h"
#include "services/compliance/draft_risk.h"
#include "services/content_type/requests.h"
#include "services/product/records.h"
#include "services/shots/records.h"
#include "services/storyboard/split/split.h"
#include "services/works/project.h"
#include "services/writing/bible_ai.h"
#include "services/writing/drafts.h"
#include "services/writing/extract_points.h"
#include "services/writing/jobs.h"
#include "services/writing/records.h"
#include "services/writing/review.h"
#include "services/writing/suggest.h"
#include "services/writing/writing.h"
#include "shared/cancel.h"
#include "shared/record.h"

namespace scrivane::mcp {
namespace {

ServiceContext services(const McpHost& host) { return host.services(); }

// The chapter must be a live chapter of the live work asked for.
RpcResult<void> check_project_chapter(const McpHost& host, std::int64_t project_id, std::int64_t chapter_id) {
  TRY_RPC(works::load_project_and_chapter(host.db(), project_id, chapter_id));
  return {};
}

// The review and the consistency check of a chapter of the work asked for.
template <auto Check>
RpcResult<Json> chapter_check(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<writing::ReviewRequest>(args));
  TRY_RPC(check_project_chapter(host, req.project_id, req.chapter_id));
  return Json(writing::to_json(
      TRY_RPC(Check(services(host), req.provider_id, req.project_id, req.chapter_id, CancelToken{}))));
}

// The drafts whose service takes the page's request record whole.
template <class Request, auto Draft>
RpcResult<Json> drafted(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<Request>(args));
  return Json(TRY_RPC(Draft(services(host), req, CancelToken{})).to_json());
}

// Written out: the page's stop flag has no counterpart at this door.
RpcResult<Json> ai_extract_settings(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<writing::ExtractRequest>(args));
  return Json(TRY_RPC(writing::extract_settings(services(host), req)).to_json());
}

// Written out: the suggestions are answered in their own text form.
RpcResult<Json> ai_suggest_topics(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<content_type::TopicRequest>(args));
  return Json(writing::write_topic_suggestions(TRY_RPC(writing::suggest_topics(services(host), req))));
}

// The drafts of one named entry: a character card (by its name) and a
// worldbuilding entry (by its term).
template <class Request, auto Draft, std::string Request::*Subject>
RpcResult<Json> draft_entry(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<Request>(args));
  return Json(
      TRY_RPC(Draft(services(host), req.provider_id, req.project_id, req.*Subject, req.hint, CancelToken{})).to_json());
}

constexpr auto ai_generate_character =
    &draft_entry<writing::CharacterGenRequest, writing::draft_character_card, &writing::CharacterGenRequest::name>;
constexpr auto ai_generate_worldbuilding =
    &draft_entry<writing::WorldGenRequest, writing::draft_worldbuilding_entry, &writing::WorldGenRequest::term>;

// The tool takes no outline to draft the settings against.
RpcResult<Json> ai_suggest_settings(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<writing::SettingGenRequest>(args, {"outline"}));
  return Json(TRY_RPC(writing::draft_settings(services(host), req)).to_json());
}

// Written out: its service takes the record's members one by one.
RpcResult<Json> ai_generate_timeline_event(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<writing::TimelineGenRequest>(args));
  return Json(TRY_RPC(writing::draft_timeline_event(services(host), req.provider_id, req.project_id,
                                                                 req.label, req.hint))
                  .to_json());
}

// The tool takes no clip length for the split.
RpcResult<Json> ai_generate_storyboard(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<shots::StoryboardGenRequest>(args, {"duration_secs"}));
  TRY_RPC(check_project_chapter(host, req.project_id, req.chapter_id));
  // No window: the drafts come back only in the answer.
  return records(storyboard::split_chapter_into_shots(services(host), req, nullptr));
}

// Written out: its service takes the cipher, and its answer is keyed.
RpcResult<Json> ai_generate_character_prompt(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<writing::CharacterPromptRequest>(args));
  return Json{{"prompt", TRY_RPC(
                             writing::generate_character_image_prompt(host.db(), host.cipher, req))}};
}

// Written out: it streams to the main window while the call waits.
RpcResult<Json> ai_generate_outline(const McpHost& host, const Json& args, const McpCaller&) {
  const auto req = TRY_RPC(read_tool_record<content_type::OutlineRequest>(args));
  // The outline streams to the main window while the call waits.
  EventSink& window = *TRY_RPC(require_app_handle(host));
  return Json{{"outline", TRY_RPC(
                              writing::generate_outline_stream(host.db(), host.cipher, req, window))}};
}

// Its optional ids are read strictly and its text may be empty: the
// extraction's own rules, not the page's record.
RpcResult<Json> extract_product_points(const McpHost& host, const Json& args, const McpCaller&) {
  product::ExtractPointsRequest req;
  const Json* source = arg_member(args, "sourceText");
  if (!source || !source->is_string()) return rpc_error("缺少参数 sourceText（商品详情 / 页面文字，字符串）");
  req.source_text = source->get<std::string>();
  req.provider_id = TRY_RPC(optional_int_arg(args, "providerId"));
  req.project_id = TRY_RPC(optional_int_arg(args, "projectId"));
  req.product_id = TRY_RPC(optional_int_arg(args, "productId"));
  return Json(TRY_RPC(writing::extract_selling_points(services(host), req, CancelToken{},
                                                                  compliance::draft_risk_check()))
                  .to_json());
}

constexpr ToolArm kArms[] = {
    {"ai_review_chapter", chapter_check<writing::review_chapter>},
    {"ai_summarize_chapter", keyed<"summary", with_args<writing::summarize_chapter, Req<std::int64_t, "chapterId">,
                                                        Lenient<std::int64_t, "providerId">>>},
    {"ai_suggest_topics", ai_suggest_topics},
    {"ai_generate_character", ai_generate_character},
    {"ai_suggest_settings", ai_suggest_settings},
    {"ai_generate_worldbuilding", ai_generate_worldbuilding},
    {"ai_generate_timeline_event", ai_generate_timeline_event},
    {"ai_check_consistency", chapter_check<writing::check_chapter_consistency>},
    {"ai_extract_settings", ai_extract_settings},
    {"ai_suggest_blurb", drafted<writing::BlurbRequest, writing::suggest_blurb>},
    {"ai_generate_storyboard", ai_generate_storyboard},
    {"ai_generate_character_prompt", ai_generate_character_prompt},
    {"ai_generate_outline", ai_generate_outline},
    {"extract_product_points", extract_product_points},
};

}  // namespace

std::span<const ToolArm> ai_arms() { return kArms; }

}  // namespace scrivane::mcp
