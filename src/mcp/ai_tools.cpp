/*
 * Serves the AI tool calls: an arm reads its arguments from the call's JSON, passes them to a
 * service and turns the result into the JSON answer. TRY_RPC leaves the arm at the first failure,
 * so a refused argument ends the call before any service runs, and to_rpc_result brings a
 * service's own result into the form TRY_RPC takes. The arms keep no state between calls;
 * database, cipher and service context come from the host. The table at the end ties tool names to
 * arms, and ai_arms hands it to the caller.
 */
#include "mcp/tool_arms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/args.h"
#include "services/compliance/draft_risk.h"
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

// An argument that cannot be read as a count becomes nullopt here, never an error. A larger number
// is narrowed rather than refused: 4294967299, which is 2^32 + 3, comes out as 3.
std::optional<Count> count_arg(const Json& args, std::string_view key) {
  const auto n = lenient_count_arg(args, key);
  if (!n) return std::nullopt;
  return static_cast<Count>(*n);  // the low 32 bits
}

ServiceContext services(const McpHost& host) { return host.services(); }

// The chapter must be a live chapter of the live work asked for.
RpcResult<void> check_project_chapter(const McpHost& host, std::int64_t project_id, std::int64_t chapter_id) {
  // Just the success or failure counts here. The loaded project and chapter are dropped, and the
  // arms pass the ids on to their service.
  TRY_RPC(to_rpc_result(works::load_project_and_chapter(host.db(), project_id, chapter_id)));
  return {};
}

template <class T>
Json list_json(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty vector answer `[]`; a default-constructed Json
  // would answer null.
  Json out = Json::array();
  for (const auto& item : items) out.push_back(Json(item.to_json()));
  return out;
}

// The two ids are required, while providerId is read without TRY_RPC and so cannot end the call
// here. The pair is checked before the review starts, so a chapter that does not belong to the
// given work is refused without running it.
RpcResult<Json> ai_review_chapter(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  const auto provider_id = lenient_int_arg(args, "providerId");
  TRY_RPC(check_project_chapter(host, project_id, chapter_id));
  return Json(writing::to_json(
      TRY_RPC(to_rpc_result(writing::review_chapter(services(host), provider_id, project_id, chapter_id)))));
}

// The tool takes no projectId, so the chapter is found by its id alone and check_project_chapter
// is not involved. The service's result goes under the key `summary` instead of being the whole
// answer.
RpcResult<Json> ai_summarize_chapter(const McpHost& host, const Json& args, const McpCaller&) {
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  const auto provider_id = lenient_int_arg(args, "providerId");
  return Json{{"summary", TRY_RPC(to_rpc_result(writing::summarize_chapter(host.db(), host.state.cipher,
                                                                           chapter_id, provider_id)))}};
}

// No argument is required at this level: nothing before the service call can fail, so even an
// empty argument object reaches suggest_topics.
RpcResult<Json> ai_suggest_topics(const McpHost& host, const Json& args, const McpCaller&) {
  writing::TopicRequest req;
  req.provider_id = lenient_int_arg(args, "providerId");
  req.idea = get_str_arg(args, "idea");
  req.genre = get_str_arg(args, "genre");
  req.audience = get_str_arg(args, "audience");
  req.length = get_str_arg(args, "length");
  req.market = get_str_arg(args, "market");
  req.count = count_arg(args, "count");
  req.content_type = get_str_arg(args, "contentType");
  return Json(writing::write_topic_suggestions(TRY_RPC(to_rpc_result(writing::suggest_topics(services(host), req)))));
}

// The name is the one argument that can end the call here. The others are handed on as read, and
// it is the service that deals with an absent provider, project or hint.
RpcResult<Json> ai_generate_character(const McpHost& host, const Json& args, const McpCaller&) {
  const std::string name = TRY_RPC(required_text_arg(args, "name"));
  const auto provider_id = lenient_int_arg(args, "providerId");
  const auto project_id = lenient_int_arg(args, "projectId");
  const auto hint = get_str_arg(args, "hint");
  return Json(TRY_RPC(to_rpc_result(writing::draft_character_card(services(host), provider_id, project_id, name, hint)))
                  .to_json());
}

// The premise is read first, so a refusal of it comes before the rest of the request is filled in.
// The remaining members are read without TRY_RPC and cannot fail the call.
RpcResult<Json> ai_suggest_settings(const McpHost& host, const Json& args, const McpCaller&) {
  writing::SettingGenRequest req;
  req.premise = TRY_RPC(required_text_arg(args, "premise"));
  req.provider_id = lenient_int_arg(args, "providerId");
  req.project_id = lenient_int_arg(args, "projectId");
  req.genre = get_str_arg(args, "genre");
  req.kinds = json_string_list_field(args, "kinds");
  return Json(TRY_RPC(to_rpc_result(writing::draft_settings(services(host), req))).to_json());
}

// Follows the same path as ai_generate_character, with `term` as the required subject of the
// draft.
RpcResult<Json> ai_generate_worldbuilding(const McpHost& host, const Json& args, const McpCaller&) {
  const std::string term = TRY_RPC(required_text_arg(args, "term"));
  const auto provider_id = lenient_int_arg(args, "providerId");
  const auto project_id = lenient_int_arg(args, "projectId");
  const auto hint = get_str_arg(args, "hint");
  return Json(
      TRY_RPC(to_rpc_result(writing::draft_worldbuilding_entry(services(host), provider_id, project_id, term, hint)))
          .to_json());
}

// Unlike the character and worldbuilding arms, this one demands no subject: the label is read as
// leniently as the hint, and a call without it still goes to the service.
RpcResult<Json> ai_generate_timeline_event(const McpHost& host, const Json& args, const McpCaller&) {
  const auto provider_id = lenient_int_arg(args, "providerId");
  const auto project_id = lenient_int_arg(args, "projectId");
  const auto label = get_str_arg(args, "label");
  const auto hint = get_str_arg(args, "hint");
  return Json(
      TRY_RPC(to_rpc_result(writing::draft_timeline_event(services(host), provider_id, project_id, label, hint)))
          .to_json());
}

// Keeps the order of ai_review_chapter: ids, then the check that they belong together, then the
// service. A change to the argument rules of one usually concerns the other as well.
RpcResult<Json> ai_check_consistency(const McpHost& host, const Json& args, const McpCaller&) {
  const auto project_id = TRY_RPC(required_int_arg(args, "projectId"));
  const auto chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  const auto provider_id = lenient_int_arg(args, "providerId");
  TRY_RPC(check_project_chapter(host, project_id, chapter_id));
  return Json(writing::to_json(TRY_RPC(
      to_rpc_result(writing::check_chapter_consistency(services(host), provider_id, project_id, chapter_id)))));
}

RpcResult<Json> ai_extract_settings(const McpHost& host, const Json& args, const McpCaller&) {
  writing::ExtractRequest req;
  req.text = TRY_RPC(required_text_arg(args, "text"));
  req.provider_id = lenient_int_arg(args, "providerId");
  req.project_id = lenient_int_arg(args, "projectId");
  req.kinds = json_string_list_field(args, "kinds");
  return Json(TRY_RPC(to_rpc_result(writing::extract_settings(services(host), req))).to_json());
}

RpcResult<Json> ai_suggest_blurb(const McpHost& host, const Json& args, const McpCaller&) {
  writing::BlurbRequest req;
  // The blurb needs a project, so the id is required here, where the drafting arms above accept a
  // call without one.
  req.project_id = TRY_RPC(required_int_arg(args, "projectId"));
  req.provider_id = lenient_int_arg(args, "providerId");
  return Json(TRY_RPC(to_rpc_result(writing::suggest_blurb(services(host), req))).to_json());
}

// The chapter is checked against the project before the split, as in the review. The answer is a
// bare array with one object per shot, in the order the service returned them.
RpcResult<Json> ai_generate_storyboard(const McpHost& host, const Json& args, const McpCaller&) {
  storyboard::StoryboardGenRequest req;
  req.project_id = TRY_RPC(required_int_arg(args, "projectId"));
  req.chapter_id = TRY_RPC(required_int_arg(args, "chapterId"));
  req.provider_id = lenient_int_arg(args, "providerId");
  req.instruction = get_str_arg(args, "instruction");
  TRY_RPC(check_project_chapter(host, req.project_id, req.chapter_id));
  // No window: the drafts come back only in the answer.
  return list_json(TRY_RPC(
      to_rpc_result(storyboard::split_chapter_into_shots(services(host), req, nullptr))));
}

// This service takes the database and the cipher directly rather than a ServiceContext. As with
// the summary, the result is keyed, here under `prompt`.
RpcResult<Json> ai_generate_character_prompt(const McpHost& host, const Json& args, const McpCaller&) {
  writing::CharacterPromptRequest req;
  req.name = TRY_RPC(required_text_arg(args, "name"));
  req.provider_id = lenient_int_arg(args, "providerId");
  req.project_id = lenient_int_arg(args, "projectId");
  req.appearance = get_str_arg(args, "appearance");
  req.traits = json_string_list_field(args, "traits");
  return Json{{"prompt", TRY_RPC(to_rpc_result(
                             writing::generate_character_image_prompt(host.db(), host.state.cipher, req)))}};
}

// The arguments are read before the window is asked for, so a missing premise is reported as such
// even on a host that has no window. The call returns only after the stream has finished, and the
// service's result is then also given in the answer under `outline`.
RpcResult<Json> ai_generate_outline(const McpHost& host, const Json& args, const McpCaller&) {
  writing::OutlineRequest req;
  req.premise = TRY_RPC(required_text_arg(args, "premise"));
  req.provider_id = lenient_int_arg(args, "providerId");
  req.project_id = lenient_int_arg(args, "projectId");
  req.genre = get_str_arg(args, "genre");
  req.length = get_str_arg(args, "length");
  req.perspective = get_str_arg(args, "perspective");
  req.tone = get_str_arg(args, "tone");
  // Narrowed by count_arg in the same way as the topic count.
  req.chapter_count = count_arg(args, "chapterCount");
  req.content_type = get_str_arg(args, "contentType");
  req.content_mode = get_str_arg(args, "contentMode");
  // The outline streams to the main window while the call waits.
  EventSink& window = *TRY_RPC(require_app_handle(host));
  return Json{{"outline", TRY_RPC(to_rpc_result(
                              writing::generate_outline_stream(host.db(), host.state.cipher, req, window)))}};
}

// The source text is tested for its type alone: an absent key, null or a number is refused, while
// an empty string passes on to the service. The three ids go through TRY_RPC, so one that
// optional_int_arg rejects ends the call, unlike the lenient ids of the other arms.
RpcResult<Json> extract_product_points(const McpHost& host, const Json& args, const McpCaller&) {
  product::ExtractPointsRequest req;
  const Json* source = arg_member(args, "sourceText");
  if (!source || !source->is_string()) return rpc_error("缺少参数 sourceText（商品详情 / 页面文字，字符串）");
  req.source_text = source->get<std::string>();
  req.provider_id = TRY_RPC(optional_int_arg(args, "providerId"));
  req.project_id = TRY_RPC(optional_int_arg(args, "projectId"));
  req.product_id = TRY_RPC(optional_int_arg(args, "productId"));
  // The cancel token is created in the call and no handle to it is kept, so this arm cannot stop
  // an extraction once it has begun. The risk check is passed in as an argument for the service to
  // use.
  return Json(TRY_RPC(to_rpc_result(writing::extract_selling_points(services(host), req, CancelToken{},
                                                                  compliance::draft_risk_check())))
                  .to_json());
}

// The arms have internal linkage, so this table is their only way out: a new arm stays unreachable
// until it has a row here.
constexpr ToolArm kArms[] = {
    {"ai_review_chapter", ai_review_chapter},
    {"ai_summarize_chapter", ai_summarize_chapter},
    {"ai_suggest_topics", ai_suggest_topics},
    {"ai_generate_character", ai_generate_character},
    {"ai_suggest_settings", ai_suggest_settings},
    {"ai_generate_worldbuilding", ai_generate_worldbuilding},
    {"ai_generate_timeline_event", ai_generate_timeline_event},
    {"ai_check_consistency", ai_check_consistency},
    {"ai_extract_settings", ai_extract_settings},
    {"ai_suggest_blurb", ai_suggest_blurb},
    {"ai_generate_storyboard", ai_generate_storyboard},
    {"ai_generate_character_prompt", ai_generate_character_prompt},
    {"ai_generate_outline", ai_generate_outline},
    {"extract_product_points", extract_product_points},
};

}  // namespace

// The span points at an array with static storage, so it stays valid for the whole run and callers
// need not copy the rows.
std::span<const ToolArm> ai_arms() { return kArms; }

}  // namespace scrivane::mcp
