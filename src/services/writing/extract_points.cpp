/*
 * Turns a pasted product text into selling-point drafts by asking a chat model for a JSON array
 * and checking each element against the text and the points already held. Input limits and the
 * product's free places are settled first, because the resulting cap goes into the prompt and is
 * enforced again on the reply. The reply then passes through one sieve that either keeps a draft
 * or records why it was dropped, and risk terms are added to the kept drafts last. Quotes are
 * matched in a folded form that remembers byte offsets, so the evidence returned is cut from the
 * source and not taken from the model.
 */
#include "services/writing/extract_points.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "prompts/texts.h"
#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/content_type/mod.h"
#include "services/product/product.h"
#include "services/product/product_rules.h"
#include "services/ai/usage.h"
#include "shared/json_depth.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "shared/record_json.h"

namespace scrivane::writing {
namespace {

constexpr float kExtractTemperature = 0.3f;
constexpr std::string_view kExtractLabel = "提炼卖点";
constexpr std::string_view kUsageKind = "extract_points";
constexpr std::string_view kNotAPointReason = "格式不对（不是卖点对象）";

// ---- evidence lookup ------------------------------------------------------

bool is_combining_mark(char32_t c) {
  // Blocks of combining marks. An "e" followed by U+0301 therefore compares equal to a plain "e".
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Characters that take no part in the comparison. A model often changes spacing and line breaks
// when it quotes, so these must not decide whether a quote is found.
bool is_dropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) ||
         text::is_default_ignorable(c) || is_combining_mark(c);
}

// A text in comparison form, each kept character remembering where the
// source character it came from begins.
struct Folded {
  std::u32string chars;
  // Always as long as chars, and never decreasing. When one source character folds to two, both
  // entries hold the same offset.
  std::vector<std::size_t> starts;  // byte offsets into the source
};

// The byte just after the character that starts at `at`.
std::size_t char_end(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  auto pos = static_cast<std::int32_t>(at);
  UChar32 c;
  // Steps exactly as fold does, also over ill-formed bytes, so the end found here agrees with the
  // offsets recorded there.
  U8_NEXT(p, pos, static_cast<std::int32_t>(text.size()), c);
  (void)c;
  return static_cast<std::size_t>(pos);
}

Folded fold(std::string_view text) {
  Folded out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT works with 32-bit offsets; the extraction's limit of 2 MiB on the source stays far
  // below that range.
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t pos = 0;
  while (pos < size) {
    const std::int32_t begin = pos;
    UChar32 raw;
    U8_NEXT(p, pos, size, raw);
    // Ill-formed bytes become U+FFFD and are kept, so they still separate their neighbours instead
    // of letting them join into a false match.
    char32_t c = raw < 0 ? 0xFFFD : static_cast<char32_t>(raw);
    if (is_dropped(c)) continue;
    // Full-width ASCII sits 0xFEE0 above plain ASCII: U+FF21 becomes 0x41, "A", and is lowered
    // next. This must come before the lowering so that both forms end as "a".
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    text::append_lower(out.chars, c);
    // Fills one entry for each character just appended, or none if nothing was, which keeps starts
    // in step with chars.
    out.starts.resize(out.chars.size(), static_cast<std::size_t>(begin));
  }
  return out;
}

// The source is folded once per run; each quote is then one search.
class EvidenceLocator {
 public:
  // Holds only a view of the source, so the source must outlive the locator.
  explicit EvidenceLocator(std::string_view source) : source_(source), folded_(fold(source)) {}

  std::optional<std::string> find(std::string_view evidence) const {
    const auto quote = fold(evidence).chars;
    // A quote of nothing but dropped characters folds to empty, and an empty pattern would match
    // at the very start of any source.
    if (quote.empty()) return std::nullopt;
    // A source character folds to at most two, so a longer quote can only
    // match a passage over the limit; this also bounds the search.
    if (quote.size() > 2 * kMaxEvidencePassageChars) return std::nullopt;
    const auto hit = std::search(folded_.chars.begin(), folded_.chars.end(),
                                 std::boyer_moore_searcher(quote.begin(), quote.end()));
    if (hit == folded_.chars.end()) return std::nullopt;
    // Maps the match back to source bytes. In "Hi Ｂob" the starts are 0, 1, 3, 6, 7; the quote "i
    // b" folds to "ib" and hits index 1, so the passage runs from byte 1 to the end of the
    // character at byte 3, which is byte 6: "i Ｂ".
    const auto first = static_cast<std::size_t>(hit - folded_.chars.begin());
    const auto begin = folded_.starts[first];
    const auto end = char_end(source_, folded_.starts[first + quote.size() - 1]);
    const auto passage = source_.substr(begin, end - begin);
    // Counted on the source passage, dropped characters included: a short quote can span a long
    // run of white space and still be refused here.
    if (text::char_count(passage) > kMaxEvidencePassageChars || passage.find('\0') != std::string_view::npos)
      return std::nullopt;
    return std::string(passage);
  }

 private:
  std::string_view source_;
  Folded folded_;
};

// ---- prompt and reply -----------------------------------------------------

Result<std::vector<std::string>> existing_point_texts(db::SharedDb& db, std::int64_t product_id) {
  // Looked up first so that an unknown product is an error and does not pass for one without
  // points.
  auto product = TRY(product::load_product(db, product_id));
  if (!product) return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", product_id)));
  std::vector<std::string> texts;
  for (auto& point : TRY(product::query_product_points(db, product_id))) texts.push_back(std::move(point.text));
  return texts;
}

// The known points are listed so that the model avoids them, and the limit is filled into the
// system prompt. Both are only requests to the model; sift_drafts enforces them.
std::vector<ai::ChatMessage> build_messages(std::string_view source, const std::vector<std::string>& existing,
                                        std::size_t max_drafts) {
  std::string user = "【商品资料】\n";
  user += text::trim_whitespace(source);
  if (!existing.empty()) {
    user += "\n\n【已有卖点】（以下已经录入，不要重复输出）";
    for (const auto& point : existing) user += "\n- " + point;
  }
  const auto limit = std::to_string(max_drafts);
  return {content_type::system_message(content_type::fill(prompts::extract_points::system(), {limit})),
          content_type::user_message(std::move(user))};
}

std::expected<nlohmann::json, std::string> read_array(const std::string& cleaned) {
  // Tested on the raw text, before the parser builds any nested value from it.
  if (!json_depth_within(cleaned)) return std::unexpected(std::string(kJsonTooDeepMessage));
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(cleaned);
  } catch (const nlohmann::json::exception& e) {
    // The parser's message can quote the bytes it last read, which may stop in the middle of a
    // character.
    return std::unexpected(utf8_whole_chars(e.what()));
  }
  // An object or a bare text is a wrong answer, not an empty one: it earns
  // the repair request.
  if (!value.is_array()) return std::unexpected(std::string("回复不是 JSON 数组"));
  return value;
}

struct PointFields {
  std::string text, kind, evidence;
};

// All three fields must yield text; one that does not rejects the whole element, which is then
// reported as dropped.
std::optional<PointFields> point_fields(const nlohmann::json& element) {
  if (!element.is_object()) return std::nullopt;
  auto text = ai::json_field_as_text(element, "text");
  auto kind = ai::json_field_as_text(element, "kind");
  auto evidence = ai::json_field_as_text(element, "evidence");
  if (!text || !kind || !evidence) return std::nullopt;
  return PointFields{std::move(*text), std::move(*kind), std::move(*evidence)};
}

// Only ASCII letters are lowered, so " FEATURE" is looked up as "feature". An unknown kind does
// not cost the draft: it becomes "feature" and `defaulted` tells the user so.
std::string point_kind(std::string_view raw, bool& defaulted) {
  std::string kind(text::trim_whitespace(raw));
  for (char& c : kind)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  defaulted = !product::is_point_kind(kind);
  return defaulted ? std::string("feature") : kind;
}

// The tests run in a fixed order: shape, point rules, repetition, cap. An invalid draft never
// enters `seen`, so it cannot block a later valid one, and a repeat beyond the cap is reported as
// a repeat. Kept drafts stay in the model's order.
ExtractPointsResult sift_drafts(const nlohmann::json& elements, std::string_view source,
                                const std::vector<std::string>& existing, std::size_t max_drafts) {
  ExtractPointsResult result;
  result.max_drafts = max_drafts;
  const EvidenceLocator locator(source);
  std::unordered_set<std::string> seen;
  // Keys are half-width forms, here and for the drafts below, so texts that differ only in
  // character width count as the same point.
  for (const auto& text : existing) seen.insert(text::to_halfwidth(text));
  auto drop = [&](std::string_view text, std::string reason) {
    result.dropped.push_back({ai::clip_60_chars(text), std::move(reason)});
  };

  for (const auto& element : elements) {
    auto fields = point_fields(element);
    if (!fields) {
      // The replace handler makes dump substitute ill-formed UTF-8 where the default would throw.
      drop(element.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), std::string(kNotAPointReason));
      continue;
    }
    bool kind_defaulted = false;
    product::ProductPointInput input;
    input.text = std::move(fields->text);
    input.kind = point_kind(fields->kind, kind_defaulted);
    // Normalized before validation and before the repetition test, so both judge the text that the
    // draft will carry.
    input = product::normalize_point_input(std::move(input));
    if (auto valid = product::validate_selling_point(input); !valid) {
      drop(input.text, valid.error().display());
      continue;
    }
    if (!seen.insert(text::to_halfwidth(input.text)).second) {
      drop(input.text, "与已有卖点或前面的草稿重复");
      continue;
    }
    if (result.drafts.size() >= max_drafts) {
      drop(input.text, fmt::format("超出本次条数上限（{} 条）", max_drafts));
      continue;
    }
    PointDraft draft;
    draft.text = std::move(input.text);
    draft.kind = std::move(*input.kind);
    // Evidence that is not found keeps the draft, with empty evidence and the unverified mark; the
    // user decides.
    draft.evidence = locator.find(fields->evidence).value_or(std::string());
    draft.unverified = draft.evidence.empty();
    draft.kind_defaulted = kind_defaulted;
    result.drafts.push_back(std::move(draft));
  }
  return result;
}

// Each draft is checked by itself, so a failed check leaves only that draft without terms. Terms
// are kept once each, in the order found, and lower severities are passed over.
void attach_risk_terms(db::SharedDb& db, const DraftRiskCheck& check, const product::ExtractPointsRequest& request,
                       std::vector<PointDraft>& drafts) {
  if (!check) return;
  for (auto& draft : drafts) {
    auto findings = check(db, DraftRiskScope{draft.text, request.project_id, request.product_id});
    if (!findings) {
      log::warn(ai::kAiLogTarget, "提炼卖点：草稿合规检查失败（不影响返回）：{}", findings.error().display());
      continue;
    }
    for (const auto& finding : *findings) {
      if (finding.severity != "high") continue;
      if (std::find(draft.risk_terms.begin(), draft.risk_terms.end(), finding.term) == draft.risk_terms.end())
        draft.risk_terms.push_back(finding.term);
    }
  }
}

}  // namespace

nlohmann::ordered_json PointDraft::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json ExtractPointsResult::to_json() const { return record_json::write(*this); }

// Folds the whole source on every call; for many quotes against one source, a single
// EvidenceLocator does that once. The result is an own string, so nothing refers to the temporary.
std::optional<std::string> locate_evidence(std::string_view source, std::string_view evidence) {
  return EvidenceLocator(source).find(evidence);
}

Result<ExtractPointsResult> extract_selling_points(const ServiceContext& ctx,
                                                   const product::ExtractPointsRequest& request, const CancelToken& cancel,
                                                   const DraftRiskCheck& risk_check) {
  db::SharedDb& db = ctx.db;
  // The two text checks need no database and come before any lookup or model request.
  if (text::trim_whitespace(request.source_text).empty())
    return fail(AppError::invalid_input("请先粘贴商品详情或页面文字"));
  if (request.source_text.size() > kMaxSourceTextBytes)
    return fail(AppError::invalid_input(fmt::format("商品资料过大（上限 {} MB），请只粘贴详情页正文",
                                                    kMaxSourceTextBytes / (1024 * 1024))));

  std::vector<std::string> existing;
  if (request.product_id) existing = TRY(existing_point_texts(db, *request.product_id));
  // Must precede the subtraction below: the sizes are unsigned, and a product over its limit would
  // wrap round to a huge allowance. With a limit of 100, 85 points leave 15 drafts, while 20
  // points leave 80 and the run limit of 30 applies.
  if (existing.size() >= product::kMaxLivePointsPerProduct)
    return fail(AppError::invalid_input(fmt::format("该商品已有 {} 条卖点，已达上限 {}，无法再提炼",
                                                    existing.size(), product::kMaxLivePointsPerProduct)));
  const std::size_t max_drafts =
      std::min(product::kMaxLivePointsPerProduct - existing.size(), kMaxDraftsPerRun);

  // Resolved to a number here because the usage record names the provider as well.
  const std::int64_t provider_id = request.provider_id ? *request.provider_id : TRY(ai::require_chat_provider_id(db));
  const auto provider = TRY(ai::load_chat_provider(db, ctx.cipher, provider_id));
  const auto messages = build_messages(request.source_text, existing, max_drafts);

  // read_array judges the reply; the text of its error describes what was wrong with it. An empty
  // array is a valid answer and gives a result without drafts.
  const nlohmann::json elements = TRY(ai::generate_json_array_with_usage(
      ctx, provider, messages, kExtractTemperature, kExtractLabel,
      {request.project_id, std::nullopt, std::string(kUsageKind), provider_id}, cancel, read_array));

  auto result = sift_drafts(elements, request.source_text, existing, max_drafts);
  attach_risk_terms(db, risk_check, request, result.drafts);
  return result;
}

}  // namespace scrivane::writing
