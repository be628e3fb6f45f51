/*
 * Offers rewrites of the one sentence that holds a flagged term, and filters the model's answers
 * before anyone sees them. suggest_compliance_rewrite reads the source text, finds the hit again,
 * cuts out its sentence, asks the model and passes the reply through a Recheck. That object
 * remembers what the sentence already contained, so a rewrite is refused for what it adds or for
 * keeping the flagged term. Positions are counted in characters internally and in UTF-16 units
 * towards the caller; the conversions sit at the two ends.
 */
#include "services/fact_check/rewrite.h"

#include <algorithm>
#include <expected>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/json_repair.h"
#include "services/ai/provider.h"
#include "services/ai/strict_json.h"
#include "services/ai/usage.h"
#include "services/compliance/matcher.h"
#include "services/compliance/mod.h"
#include "services/compliance/report.h"
#include "services/content_type/mod.h"
#include "services/fact_check/claims.h"
#include "services/fact_check/verdict.h"
#include "services/shots/shot_rows.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::fact_check {

namespace {

using compliance::normalize_match_key;
using compliance::Severity;

// Higher than the 0.2 of the fact review, since several differing versions are wanted here.
constexpr float kRewriteTemperature = 0.5f;
constexpr std::string_view kRewriteLabel = "改写建议";
// Commas and the ASCII full stop are not in the set, so a sentence runs across its commas and a
// number such as 1.5 does not split it.
constexpr std::u32string_view kSentenceEnders = U"。！？!?；;…";
// A closing mark belongs to the sentence it follows: cut_sentence skips it at the start of a
// sentence and takes it in at the end.
constexpr std::u32string_view kClosingMarks = U"”’」』）)》】〕";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r'; }

// Shared by every way a hit can fail to be found again, so the user gets the same advice to run
// the check anew.
AppError hit_lost() { return AppError::invalid_input("命中词已不在原处（文字可能已修改），请重新体检后再试"); }

// The text to work on, and the shot it came from if any; the shot id is only passed on with the
// model call.
struct Source {
  std::string text;
  std::optional<std::int64_t> shot_id;
};

// Chapters and shots are read from the database as they are now, while free text is taken from the
// request. A chapter or shot must belong to the work named in the request, because that work's
// product and lexicon decide the hits.
Result<Source> read_source(db::SharedDb& db, const compliance::RewriteSuggestRequest& request) {
  using K = compliance::RewriteSource::Kind;
  const auto& source = request.source;
  switch (source.kind) {
    case K::Text: return Source{source.text, std::nullopt};
    case K::Chapter: {
      auto chapter = TRY(works::load_chapter(db, source.chapter_id));
      if (!chapter) return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", source.chapter_id)));
      if (chapter->project_id != request.project_id)
        return fail(AppError::invalid_input(
            fmt::format("章节 {} 不属于作品 {}", source.chapter_id, request.project_id)));
      return Source{chapter->content, std::nullopt};
    }
    case K::Shot: {
      const auto shot = TRY(shots::require_storyboard_shot(db, source.shot_id));
      if (shot.project_id != request.project_id)
        return fail(AppError::invalid_input(fmt::format("分镜 {} 不属于作品 {}", source.shot_id, request.project_id)));
      const std::string_view field = text::trim_whitespace(source.field);
      if (field == "narration") return Source{shot.narration, shot.id};
      if (field == "dialogue") return Source{shot.dialogue, shot.id};
      // The action field counts as script only on a text card shot; for other shots it falls
      // through to the error below.
      if (field == "action" && text::trim_whitespace(shot.visual_kind) == "文字卡") return Source{shot.action, shot.id};
      return fail(AppError::invalid_input(fmt::format(
          "字段「{}」不在改写范围（分镜只支持 narration / dialogue，文字卡镜另支持 action）", field)));
    }
  }
  return fail(AppError::invalid_input("未知的改写来源"));
}

// The character index that starts at a UTF-16 offset, or none inside a pair
// or past the end (the text's end itself is allowed).
std::optional<std::size_t> char_at_utf16(std::u32string_view chars, std::uint64_t offset) {
  std::uint64_t at = 0;
  // Runs one step past the last character so that the end of the text is a valid answer. For a, an
  // emoji pair and b, the offsets 0, 1, 3 and 4 give 0, 1, 2 and 3, while 2 lies inside the pair
  // and gives none.
  for (std::size_t k = 0; k <= chars.size(); ++k) {
    if (at == offset) return k;
    if (at > offset || k == chars.size()) return std::nullopt;
    at += chars[k] > 0xFFFF ? 2 : 1;
  }
  return std::nullopt;
}

// Widens the hit from s to e into its whole sentence, end exclusive. In 真好。”这是最好的！！快买 with the hit
// 最好 at 6 to 8, the start goes back to 3, skips the closing quote to 4, and the end takes both
// marks and stops at 11.
std::pair<std::size_t, std::size_t> cut_sentence(std::u32string_view c, std::size_t s, std::size_t e) {
  std::size_t b = s;
  while (b > 0 && !in(kSentenceEnders, c[b - 1]) && !is_line_break(c[b - 1])) --b;
  while (b < s && (text::is_whitespace_char(c[b]) || in(kClosingMarks, c[b]))) ++b;
  const std::size_t l = c.size();
  // The search starts behind the hit, so an end mark inside the hit itself does not cut it.
  std::size_t f = e;
  // A line break ends the sentence without becoming part of it, unlike an end mark, which is
  // included.
  while (f < l && !is_line_break(c[f])) {
    const char32_t passed = c[f++];
    // Takes a whole run of end marks and closing marks, so that ！！ or 。” is not left behind at the
    // head of the next sentence.
    if (in(kSentenceEnders, passed)) {
      while (f < l && (in(kSentenceEnders, c[f]) || in(kClosingMarks, c[f]))) ++f;
      break;
    }
  }
  while (f > e && text::is_whitespace_char(c[f - 1])) --f;
  return {b, f};
}

std::vector<ai::ChatMessage> build_messages(std::string_view term, std::string_view sentence,
                                            const std::vector<std::string>& hints) {
  // The prompt only asks for these rules. Recheck later tests the flagged term, new lexicon terms
  // and new claims itself; tone and unchanged meaning rest on the model.
  std::string system = fmt::format(
      "你是带货短视频口播文案的改写助手。用户给出一句口播原句和其中一个被关键词体检标出的用语。请只改写这一句，给出 1–{} 个改写版本。要求：\n"
      "① 去掉标出的用语「{}」，也不要换成意思相同的绝对化用语或功效说法；\n"
      "② 不新增任何功效、参数、数据、数字、百分比，不新增认证、检测、专利、获奖、调查之类的说法，不新增品牌或型号；\n"
      "③ 不改变原句的事实和意思，原句里已有的数字、价格、规格保持原样；\n"
      "④ 保持口语语气，长度与原句相近；\n"
      "⑤ 只输出 JSON 字符串数组，每个元素是一句改写后的完整句子，不要解释、不要编号、不要 Markdown 代码围栏。",
      MAX_REWRITE_SUGGESTIONS, term);
  std::string user = fmt::format("【标出的用语】{}\n【原句】{}", term, sentence);
  std::string joined;
  // Blank suggestions are skipped, and when none remains the whole line about replacements is left
  // out instead of being sent empty.
  for (const auto& h : hints) {
    const std::string_view t = text::trim_whitespace(h);
    if (t.empty()) continue;
    if (!joined.empty()) joined += "、";
    joined += t;
  }
  if (!joined.empty()) user += fmt::format("\n【可参考的替换说法】{}", joined);
  return {content_type::system_message(std::move(system)), content_type::user_message(std::move(user))};
}

// The strict reader, within the reply bound: one JSON array and nothing else.
std::expected<nlohmann::json, std::string> read_reply_array(const std::string& cleaned) {
  if (cleaned.size() > MAX_REWRITE_REPLY_BYTES)
    return std::unexpected(fmt::format("回复过长（{} 字节，上限 {} 字节）", cleaned.size(), MAX_REWRITE_REPLY_BYTES));
  auto parsed = ai::parse_strict_json(cleaned);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  if (!parsed->value.is_array()) return std::unexpected(std::string("回复不是 JSON 数组"));
  return std::move(parsed->value);
}

// Puts only the inner marks between terms; callers supply the outer pair, so A and B read 「A」「B」
// in the finished message.
std::string join_terms(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out += "」「";
    out += t;
  }
  return out;
}

// Keeps the order of first appearance, which is the order shown to the user. The linear search
// suits the short lists of one sentence.
void push_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The hit the request points at, found again in the text as it is now.
Result<TermHit> locate_hit(db::SharedDb& db, const compliance::RewriteSuggestRequest& request, const Source& source,
                           std::u32string_view chars, const std::string& term_key) {
  // Refuses an empty or reversed range before any conversion or scan.
  if (request.utf16_start >= request.utf16_end) return fail(hit_lost());
  const auto s = char_at_utf16(chars, request.utf16_start);
  const auto e = char_at_utf16(chars, request.utf16_end);
  if (!s || !e) return fail(hit_lost());
  // Scans the whole text again instead of relying on the request, so a hit also counts as lost
  // when the lexicon or product has changed and the term is no longer flagged. The fresh hit also
  // supplies the replacement suggestions.
  const auto hits = TRY(scan_project_hits(db, request.project_id, source.text));
  const auto hit = std::find_if(hits.begin(), hits.end(), [&](const TermHit& h) {
    // Both ends and the normalised term must agree; the same term elsewhere in the text is not
    // accepted in its place.
    return h.start == *s && h.end == *e && normalize_match_key(h.term) == term_key;
  });
  if (hit == hits.end()) return fail(hit_lost());
  return *hit;
}

// The model's rewrites of the sentence, an array; nullopt when cancelled.
Result<nlohmann::json> ask_for_rewrites(const ServiceContext& ctx, const compliance::RewriteSuggestRequest& request,
                                        std::optional<std::int64_t> shot_id,
                                        const std::vector<ai::ChatMessage>& messages, const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  // Without a configured provider this fails, in contrast to the fact review, because there is no
  // rule-based result to return instead.
  const std::int64_t provider_id = request.provider_id ? *request.provider_id : TRY(ai::require_chat_provider_id(db));
  const auto provider = TRY(ai::load_chat_provider(db, ctx.cipher, provider_id));
  return ai::generate_json_array_with_usage(ctx, provider, messages, kRewriteTemperature, kRewriteLabel,
                                            {request.project_id, shot_id, "compliance_rewrite", provider_id}, cancel,
                                            read_reply_array);
}

// A reply element's text, trimmed and cleaned, or why it is dropped.
std::expected<std::string, RewriteDropped> rewrite_text(const nlohmann::json& element) {
  // Accepts a plain string or an object with a text member; an object without one leaves value
  // null and is dropped below.
  const nlohmann::json* value = &element;
  if (element.is_object()) {
    auto it = element.find("text");
    value = it != element.end() ? &*it : nullptr;
  }
  // The raw element is shown as JSON, with invalid UTF-8 replaced because the default handler
  // would throw on it.
  if (!value || !value->is_string())
    return std::unexpected(RewriteDropped{element.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                          "格式不对（不是文字）"});
  const std::string& received = value->get_ref<const std::string&>();
  // Trimming comes after stripping, so blanks that stood behind a control character are removed
  // too.
  std::string t(text::trim_whitespace(text::strip_control_chars(received)));
  if (t.empty()) return std::unexpected(RewriteDropped{received, "空内容"});
  // A NUL that is still there drops the rewrite; it is erased only from the copy that is reported.
  if (t.find('\0') != std::string::npos) {
    std::erase(t, '\0');
    return std::unexpected(RewriteDropped{std::move(t), "含不允许的 NUL 字符"});
  }
  // Counts characters, not bytes, and takes the count before t is moved into the dropped entry.
  if (const std::size_t n = text::char_count(t); n > MAX_REWRITE_CHARS)
    return std::unexpected(RewriteDropped{std::move(t), fmt::format("过长（{} 字，上限 {} 字）", n, MAX_REWRITE_CHARS)});
  return t;
}

// The offline re-check of the rewrites against the sentence they replace:
// what the sentence already has is no reason to drop a rewrite.
class Recheck {
 public:
  // A factory instead of a public constructor, because the two scans of the sentence can fail and
  // a constructor could not return that error.
  static Result<Recheck> of(db::SharedDb& db, std::int64_t project_id, const std::string& sentence,
                            std::string term, std::string term_key) {
    Recheck r(db, project_id, sentence, std::move(term), std::move(term_key));
    for (const auto& h : TRY(scan_project_hits(db, project_id, sentence))) push_once(r.own_, normalize_match_key(h.term));
    // Copied once own_ is complete and before strict-only terms are added. own_ excuses ordinary
    // hits, while the larger list excuses only strict-only terms.
    r.own_or_strict_ = r.own_;
    for (const auto& h : TRY(find_strict_only_terms(sentence))) push_once(r.own_or_strict_, normalize_match_key(h.term));
    return r;
  }

  // Why the rewrite is dropped; none when it may be offered.
  Result<std::optional<std::string>> refusal(const std::string& t) {
    // The tests run from cheap to costly and the first that applies gives the only reason
    // reported. Comparisons use normalised keys, so a rewrite that differs from the sentence only
    // in what normalisation removes counts as the same.
    const std::string key = normalize_match_key(t);
    if (key == sentence_key_) return std::optional<std::string>("与原句相同");
    if (contains(seen_, key)) return std::optional<std::string>("与前面的建议重复");
    // Remembered before the remaining tests, so a repeat of a refused rewrite is reported as a
    // duplicate and is not scanned again.
    seen_.push_back(key);
    // A substring search on the keys, which also catches the term inside a longer word. It relies
    // on term_key_ not being empty.
    if (key.find(term_key_) != std::string::npos)
      return std::optional<std::string>(fmt::format("仍含命中词「{}」", term_));
    if (auto why = TRY(new_terms(t))) return why;
    return new_claims(t);
  }

 private:
  Recheck(db::SharedDb& db, std::int64_t project_id, const std::string& sentence, std::string term,
          std::string term_key)
      : db_(db),
        project_id_(project_id),
        term_(std::move(term)),
        term_key_(std::move(term_key)),
        sentence_key_(normalize_match_key(sentence)),
        sentence_facts_(build_fact_index({{"原句", sentence}})) {}

  // Medium and high hits, and strict-only terms, that the sentence lacks.
  Result<std::optional<std::string>> new_terms(const std::string& t) const {
    // n1 collects terms for display and n1_keys their normalised forms; the second loop uses the
    // keys to avoid naming one term under both headings.
    std::vector<std::string> n1, n1_keys, n2;
    for (const auto& h : TRY(scan_project_hits(db_, project_id_, t))) {
      const std::string k = normalize_match_key(h.term);
      // A new term of hint severity is let through here. It is not recorded in n1_keys, so the
      // strict-only scan below can still refuse it.
      if (h.severity == Severity::Hint || contains(own_, k)) continue;
      push_once(n1, h.term);
      push_once(n1_keys, k);
    }
    for (const auto& h : TRY(find_strict_only_terms(t))) {
      const std::string k = normalize_match_key(h.term);
      if (contains(own_or_strict_, k) || contains(n1_keys, k)) continue;
      push_once(n2, h.term);
    }
    if (n1.empty() && n2.empty()) return std::optional<std::string>{};
    std::string reason;
    if (!n1.empty()) reason = fmt::format("新增中 / 高级命中词「{}」", join_terms(n1));
    if (!n2.empty()) {
      if (!reason.empty()) reason += "；";
      reason += fmt::format("新增功效 / 疗效类用语「{}」（改写建议里一律不新增这类词）", join_terms(n2));
    }
    return std::optional<std::string>(std::move(reason));
  }

  // Fact claims (numbers, units, brands, certifications) the sentence lacks.
  std::optional<std::string> new_claims(const std::string& t) const {
    std::vector<std::string> n3;
    const std::u32string t_chars = compliance::decode_chars(t);
    // Facts mode keeps every number, including small counts that the script check ignores. Turning
    // 买2个 into 买3个 is therefore noticed.
    for (const auto& claim : extract_fact_claims(t, true)) {
      const std::string matched =
          compliance::encode_chars(std::u32string_view(t_chars).substr(claim.start, claim.end - claim.start));
      // Judged against the sentence and not the product: a figure that is true of the product
      // still counts as new if the sentence did not give it.
      if (judge_fact_claim(claim, matched, &sentence_facts_).status != FactStatus::Found)
        push_once(n3, std::string(text::trim_whitespace(matched)));
    }
    if (n3.empty()) return std::nullopt;
    return fmt::format("新增了原句没有的说法「{}」", join_terms(n3));
  }

  // Held by reference, so the database must outlive this object.
  db::SharedDb& db_;
  std::int64_t project_id_;
  std::string term_, term_key_, sentence_key_;
  FactIndex sentence_facts_;
  // own_ and own_or_strict_ are fixed once of has returned; seen_ grows with each call of refusal,
  // so one object must serve the whole reply, in order.
  std::vector<std::string> own_, own_or_strict_, seen_;
};

// Each rewrite offered or dropped with its reason, and the note when none is left.
Result<void> sort_rewrites(const nlohmann::json& reply, Recheck& check, RewriteSuggestResult& result) {
  // Each element ends in exactly one of the two lists, and an error during the database checks
  // stops the whole run.
  for (const auto& element : reply) {
    auto t = rewrite_text(element);
    if (!t) {
      result.dropped.push_back(std::move(t.error()));
      continue;
    }
    if (auto why = TRY(check.refusal(*t))) {
      result.dropped.push_back({std::move(*t), std::move(*why)});
      continue;
    }
    // The limit is applied after the checks, so refused rewrites use up no place and a later good
    // one can still be offered.
    if (result.suggestions.size() < MAX_REWRITE_SUGGESTIONS)
      result.suggestions.push_back(std::move(*t));
    else
      result.dropped.push_back({std::move(*t), fmt::format("超出 {} 条", MAX_REWRITE_SUGGESTIONS)});
  }
  // Tells a model that offered nothing from one whose offers were all refused. With no suggestion
  // left, the limit was not reached, so reply.size() is the number refused.
  if (result.suggestions.empty()) {
    result.note = reply.empty()
                      ? std::string("模型没有给出可用的改写建议；可以重试，或参考词库的替换说法手动改写。")
                      : fmt::format("模型给出的 {} 条建议都被离线复检剔除，没有可填入的建议；可以重试，或参考词库的替换说法手动改写。",
                                    reply.size());
  }
  return {};
}

}  // namespace

// The counterpart of char_at_utf16. For a, an emoji pair and b, n = 2 gives 3; an n beyond the end
// gives the length of the whole text.
std::size_t utf16_offset_of_chars(std::u32string_view chars, std::size_t n) {
  std::size_t units = 0;
  for (std::size_t k = 0; k < n && k < chars.size(); ++k) units += chars[k] > 0xFFFF ? 2 : 1;
  return units;
}

// Loads the work, its product and the lexicon afresh on each call, and Recheck calls it once for
// every rewrite that gets as far as the term check. The hits carry character positions.
Result<std::vector<TermHit>> scan_project_hits(db::SharedDb& db, std::int64_t project_id, std::string_view text) {
  auto work = TRY(works::load_project(db, project_id));
  if (!work) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", project_id)));
  const auto product = TRY(compliance::load_work_product(db, *work));
  // The same flag must reach the lexicon, the term list and the severity choice below, or the hits
  // would mix strict and ordinary rules.
  const bool strict = compliance::is_strict_context(product);
  const auto active = TRY(compliance::load_active_lexicon(db, product, strict));
  const auto matcher = TRY(compliance::build_term_list(active.custom, product, strict));
  std::vector<TermHit> out;
  for (const auto& hit : compliance::scan_lexicon_matches(matcher, text).hits) {
    const auto& e = matcher.entries()[hit.term_index];
    out.push_back({e.term, e.suggestions, hit.start, hit.end,
                   strict && e.strict_severity ? *e.strict_severity : e.severity});
  }
  return out;
}

// Runs the built-in entries in strict mode whatever the work's product is, and returns only the
// terms marked strict-only. That lets Recheck refuse such wording even in works where the ordinary
// scan would not report it.
Result<std::vector<TermHit>> find_strict_only_terms(std::string_view text) {
  // Fetched before the static matcher is set up, so a failure here is returned and the next call
  // tries again.
  const compliance::LexiconDoc* doc = TRY(compliance::builtin_lexicon());
  // Built once: the built-in lexicon never changes within a process.
  static const compliance::LexiconMatcher matcher =
      compliance::build_lexicon_matcher(compliance::select_run_entries(doc->entries, true), doc->boundary_rules);
  std::vector<TermHit> out;
  for (const auto& hit : compliance::scan_lexicon_matches(matcher, text).hits) {
    const auto& e = matcher.entries()[hit.term_index];
    if (e.strict_only) out.push_back({e.term, e.suggestions, hit.start, hit.end, e.severity});
  }
  return out;
}

nlohmann::ordered_json RewriteSuggestResult::to_json() const { return record_json::write(*this); }

// All checks that need no model come first, so a stale hit, an empty text or an overlong sentence
// costs no model call.
Result<RewriteSuggestResult> suggest_compliance_rewrite(const ServiceContext& ctx,
                                                        const compliance::RewriteSuggestRequest& request,
                                                        const CancelToken& cancel) {
  db::SharedDb& db = ctx.db;
  if (!TRY(works::load_project(db, request.project_id)))
    return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", request.project_id)));
  const Source source = TRY(read_source(db, request));
  if (text::is_blank(source.text)) return fail(AppError::invalid_input("要改写的文字为空"));
  const std::string term_key = normalize_match_key(request.term);
  // An empty key would be found in every rewrite, and Recheck would then refuse them all.
  if (term_key.empty()) return fail(AppError::invalid_input("命中词为空"));
  const std::string term(text::trim_whitespace(request.term));

  const std::u32string chars = compliance::decode_chars(source.text);
  const TermHit hit = TRY(locate_hit(db, request, source, chars, term_key));
  // From here on b and f bound the sentence in characters, end exclusive; the length test below
  // uses the same unit.
  const auto [b, f] = cut_sentence(chars, hit.start, hit.end);
  if (f - b > MAX_REWRITE_SENTENCE_CHARS)
    return fail(AppError::invalid_input(fmt::format("命中所在的句子过长（{} 字，上限 {} 字），请先手动断句后再试", f - b,
                                                    MAX_REWRITE_SENTENCE_CHARS)));
  RewriteSuggestResult result;
  result.term = term;
  // Carries the sentence with its range in both units, so a caller can put a suggestion in its
  // place without searching for it.
  result.sentence = {compliance::encode_chars(std::u32string_view(chars).substr(b, f - b)), b, f,
                     utf16_offset_of_chars(chars, b), utf16_offset_of_chars(chars, f)};

  const auto messages = build_messages(term, result.sentence.text, hit.suggestions);
  const nlohmann::json reply = TRY(ask_for_rewrites(ctx, request, source.shot_id, messages, cancel));
  // Built from the cut sentence and not the whole source, so a term or number from a neighbouring
  // sentence still counts as new.
  Recheck check = TRY(Recheck::of(db, request.project_id, result.sentence.text, term, term_key));
  TRY(sort_rewrites(reply, check, result));
  return result;
}

}  // namespace scrivane::fact_check
