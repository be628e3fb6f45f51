/*
 * Asks a chat model which statements of a script have no basis in the product data, and keeps its
 * answers only where they can be located in the script. review_facts builds the rule-based report
 * first, then passes a series of early exits, sends numbered segments to the model and hands the
 * reply to check_fact_review_reply. The numbering written by build_messages and the vector of
 * segment pointers must agree, because the reply names segments by number alone. Hints are placed
 * beside the report and do not alter it.
 */
#include "services/fact_check/review.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/ai/strict_json.h"
#include "services/ai/usage.h"
#include "services/compliance/matcher.h"
#include "services/content_type/mod.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::fact_check {

namespace {

// Set on every completed review, even when the model returned no hints at all.
constexpr std::string_view kDoneNote = "AI 复核只作补充提示，不改动规则结论；引文已核对为原文";
constexpr std::string_view kNoReason = "AI 认为商品资料里找不到依据";
constexpr std::string_view kBadSegment = "段号缺失或超出范围";
constexpr std::string_view kOverCap = "超出条数上限";
constexpr std::string_view kNotVerbatim = "引文不是该段原文（找不到逐字对应）";

// Cuts by character instead of by byte, so a Chinese character is not split in the middle. A text
// that fits is returned with its bytes untouched.
std::string first_chars(std::string_view text, std::size_t n) {
  const std::u32string chars = compliance::decode_chars(text);
  if (chars.size() <= n) return std::string(text);
  return compliance::encode_chars(std::u32string_view(chars).substr(0, n));
}

// A string as it is, a number as its JSON text, anything else empty.
std::string text_member(const nlohmann::json& element, const char* key) {
  if (!element.is_object()) return {};
  auto it = element.find(key);
  if (it == element.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// Models write the number in different ways: 3, "3" and " 3 " all give 3, while 3.0, "3a" and an
// empty string give none. The range is left to the caller.
std::optional<std::int64_t> segment_number(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto it = element.find("segment");
  if (it == element.end()) return std::nullopt;
  if (it->is_number_integer()) {
    // A larger unsigned value would turn negative when read as a signed integer, so it is refused
    // first.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    return it->get<std::int64_t>();
  }
  if (!it->is_string()) return std::nullopt;
  const std::string_view t = text::trim_whitespace(it->get_ref<const std::string&>());
  std::int64_t n = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  // from_chars stops quietly at the first foreign character; comparing the end pointer is what
  // refuses "3段".
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return n;
}

std::expected<nlohmann::json, std::string> read_reply_array(const std::string& cleaned) {
  // The size is tested before parsing, so an oversized reply costs no parsing work.
  if (cleaned.size() > MAX_FACT_REVIEW_REPLY_BYTES)
    return std::unexpected(
        fmt::format("回复过长（{} 字节，上限 {} 字节）", cleaned.size(), MAX_FACT_REVIEW_REPLY_BYTES));
  auto parsed = ai::parse_strict_json(cleaned);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  if (!parsed->value.is_array()) return std::unexpected(std::string("回复不是 JSON 数组"));
  return std::move(parsed->value);
}

std::vector<ai::ChatMessage> build_messages(const std::vector<ProductFactLine>& lines,
                                            const std::vector<const compliance::CheckText*>& segments) {
  // The doubled braces are format escapes and reach the model as single ones; the one real
  // placeholder is the hint limit.
  std::string system = fmt::format(
      "你是带货文案的事实核对助手。用户给出【商品资料】和编号的【文案】段落，请找出文案里**在商品资料中找不到依据**的事实性说法：数字、参数、功效、检测 / 认证 / 专利 / 获奖、调查与数据、对比、销量等。商品资料里写了的不要列出；纯主观感受、语气词不要列出。\n"
      "输出一个 JSON 数组，每个元素是对象 {{\"segment\": 段号整数, \"quote\": 从该段**逐字复制**的原文片段（不改写、不概括）, \"reason\": 一句话说明商品资料里缺了什么}}；没有这类说法时输出 []。\n"
      "不要判断是否违法，也不要给出「属实」「可以发布」之类的结论。最多 {} 条。只输出 JSON 数组本身，不要解释、前后缀文字或 Markdown 代码围栏。",
      MAX_FACT_REVIEW_HINTS);
  std::string user = "【商品资料】";
  for (const auto& line : lines) user += fmt::format("\n- {}：{}", line.label, line.text);
  user += "\n\n【文案】";
  // Numbers start at 1, and the reply check subtracts 1 again. The model sees trimmed text, but
  // quotes are searched in the untrimmed segment, so the offsets fit the stored text.
  for (std::size_t k = 0; k < segments.size(); ++k)
    user += fmt::format("\n[{}] {}\n{}", k + 1, segments[k]->label, text::trim_whitespace(segments[k]->text));
  return {content_type::system_message(std::move(system)), content_type::user_message(std::move(user))};
}

}  // namespace

// Each element ends as exactly one hint or one dropped entry with a reason. The tests run in the
// order segment, cap, quote, so a bad segment number is reported as such even after the cap is
// reached.
FactAiReview check_fact_review_reply(const nlohmann::json& reply,
                                     const std::vector<const compliance::CheckText*>& segments) {
  FactAiReview review;
  review.status = "done";
  review.note = std::string(kDoneNote);
  if (!reply.is_array()) return review;
  for (const auto& element : reply) {
    const std::string quote = text_member(element, "quote");
    const auto drop = [&](std::string_view reason) {
      review.dropped.push_back({first_chars(quote, 60), std::string(reason)});
    };
    const std::string reason = first_chars(text::trim_whitespace(text_member(element, "reason")), 200);
    const auto n = segment_number(element);
    // Guards the index *n - 1 further down. With 4 segments, the numbers 1 to 4 pass, and 0 and 5
    // are dropped.
    if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > segments.size()) {
      drop(kBadSegment);
      continue;
    }
    if (review.hints.size() >= MAX_FACT_REVIEW_HINTS) {
      drop(kOverCap);
      continue;
    }
    const compliance::NormalizedText wanted = compliance::normalize_match_text(quote);
    // An empty search string would be found at position 0, and the end computed from its length
    // minus one would then run below zero.
    if (wanted.code_points.empty()) {
      drop(kNotVerbatim);
      continue;
    }
    const compliance::CheckText& segment = *segments[static_cast<std::size_t>(*n - 1)];
    const compliance::NormalizedText haystack = compliance::normalize_match_text(segment.text);
    // Takes the first occurrence, so a quote that stands twice in the segment is placed at the
    // earlier one.
    const std::size_t at = haystack.code_points.find(wanted.code_points);
    if (at == std::u32string::npos) {
      drop(kNotVerbatim);
      continue;
    }
    const std::size_t start = haystack.starts[at];
    // Uses the source position of the last matched character plus one, not the start of the next.
    // If the match ends at source character 4 and the next normalised character comes from 7, the
    // end is 5 and the characters dropped between them stay outside.
    const std::size_t end = haystack.starts[at + wanted.code_points.size() - 1] + 1;
    const compliance::MatchSnippet s = compliance::make_match_snippet(compliance::index_text(segment.text), start, end, 0);
    FactAiHint hint;
    // Shows the segment's own wording, which can differ from the model's quote in whatever
    // normalisation levels out.
    hint.quote = s.matched;
    hint.reason = reason.empty() ? std::string(kNoReason) : reason;
    compliance::place_hit(hint, segment, s);
    review.hints.push_back(std::move(hint));
  }
  return review;
}

// An expected obstacle becomes a status beside the finished report. Other failures, including a
// failed model call, are returned as errors and then no report comes back.
Result<FactCheckWithAi> review_facts(const ServiceContext& ctx, const compliance::FactReviewRequest& request,
                                     const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  const FactCheckInput input = TRY(gather_fact_check_texts(db, request.scope));
  FactCheckWithAi out;
  out.report = build_fact_check_report(input);
  // Moves out away, so each call must be returned at once and out must not be used after it.
  const auto finish = [&](std::string_view status, std::string note) -> Result<FactCheckWithAi> {
    out.ai.status = std::string(status);
    out.ai.note = std::move(note);
    return std::move(out);
  };
  if (!input.product) return finish("no_product", "作品未绑定商品（或商品已删除），没有商品资料可供 AI 复核");
  std::vector<const compliance::CheckText*> segments;
  std::size_t total = 0;
  for (const auto& t : input.texts) {
    if (text::is_blank(t.text)) continue;
    // Points into input.texts; input is const and lives until the function returns, so the
    // pointers hold through the reply check.
    segments.push_back(&t);
    total += compliance::decode_chars(t.text).size();
  }
  if (segments.empty()) return finish("nothing", "没有要核对的口播或文字卡");
  // Exactly 20000 characters still pass. This test and the two before it come ahead of the
  // provider lookup, so they give their status even when no provider is configured.
  if (total > MAX_FACT_REVIEW_CHARS)
    return finish("too_long", fmt::format("文字共 {} 字，超过 AI 复核上限 {} 字，请按章或按镜复核；以下只有规则结果",
                                          total, MAX_FACT_REVIEW_CHARS));

  std::int64_t provider_id = 0;
  // A provider named in the request is used without asking for the default one.
  if (request.provider_id) {
    provider_id = *request.provider_id;
  } else {
    auto chosen = ai::require_chat_provider_id(db);
    if (!chosen) {
      if (chosen.error().kind() == AppError::Kind::ProviderNotConfigured)
        return finish("no_provider", "未配置聊天供应商，只有规则结果");
      return fail(std::move(chosen).error());
    }
    provider_id = *chosen;
  }
  auto provider = ai::load_chat_provider(db, ctx.cipher, provider_id);
  // Only the not-configured kind is turned into a status; any other loading error goes to the
  // caller below.
  if (!provider && provider.error().kind() == AppError::Kind::ProviderNotConfigured)
    return finish("no_provider", "聊天供应商未配置完整（缺端点或 Key），只有规则结果");
  if (!provider) return fail(std::move(provider).error());

  const auto messages = build_messages(
      collect_product_fact_lines(input.product->product, input.product->points), segments);
  // The low temperature of 0.2 favours steady answers over varied ones. read_reply_array is passed
  // along as the reader that decides whether a reply is acceptable.
  const nlohmann::json reply = TRY(ai::generate_json_array_with_usage(
      ctx, *provider, messages, 0.2f, "事实核对", {input.project_id, input.shot_id, "fact_check", provider_id}, cancel,
      read_reply_array));
  out.ai = check_fact_review_reply(reply, segments);
  return out;
}

nlohmann::ordered_json FactCheckWithAi::to_json() const { return record_json::write(*this); }

}  // namespace scrivane::fact_check
