/*
 * Runs a compliance check from scope to report. gather collects the labelled texts and the product
 * in play; that product decides strictness and adds its own forbidden words to the term list. Each
 * text that is not blank is then scanned, its hits are weighed against the work's stored ignores,
 * and the survivors are sorted, capped and given snippets. A whole-work run also looks for texts
 * the product's category requires. Later steps refer to texts and entries by pointer or index, so
 * the gathered list and the matcher stay alive and unchanged until the report is finished.
 */
#include "services/compliance/mod.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "services/compliance/ignores.h"
#include "services/content_type/mod.h"
#include "services/shots/shot_rows.h"
#include "shared/log.h"
#include "shared/text.h"

namespace scrivane::compliance {

namespace {
constexpr std::string_view kLogTarget = "scrivane_lib::services::compliance";
}  // namespace

// --- gathering ---

void push_check_text(std::vector<CheckText>& list, CheckText text) { list.push_back(std::move(text)); }

void push_shot_text(std::vector<CheckText>& list, const shots::StoryboardShot& shot, std::string_view field,
                    std::string_view prefix, const std::string& text) {
  push_check_text(list, {shot.chapter_id, shot.shot_no, fmt::format("镜 {} · {}", shot.shot_no, prefix), text,
                         "shot", field, shot.id});
}

// Product texts belong to no chapter or shot, so both of those places stay empty.
void push_product_text(std::vector<CheckText>& list, std::string_view target_kind, std::int64_t target_id,
                       std::string_view field, std::string label, std::string text) {
  push_check_text(list, {std::nullopt, std::nullopt, std::move(label), std::move(text), target_kind, field, target_id});
}

void gather_shot_texts(std::vector<CheckText>& list, const shots::StoryboardShot& shot, ScanCounters& counters) {
  ++counters.shots;
  push_shot_text(list, shot, "narration", "口播", shot.narration);
  push_shot_text(list, shot, "dialogue", "对白", shot.dialogue);
  // The action is checked for text cards alone, and the kind must match whole once trimmed: "文字卡 "
  // passes, "文字卡片" does not.
  if (text::trim_whitespace(shot.visual_kind) == "文字卡")
    push_shot_text(list, shot, "action", "画面文字（文字卡）", shot.action);
}

// The body goes in ahead of the shots. That order shows in the report, since findings of equal
// severity are sorted by their text's position in the list.
Result<void> gather_chapter_texts(db::SharedDb& db, std::vector<CheckText>& list, const works::Chapter& chapter,
                                  ScanCounters& counters) {
  push_check_text(list, {chapter.id, std::nullopt,
                         fmt::format("章节「{}」正文", text::trim_whitespace(chapter.title)), chapter.content,
                         "chapter", "content", chapter.id});
  for (const auto& shot : TRY(shots::query_chapter_shots(db, chapter.id))) gather_shot_texts(list, shot, counters);
  return {};
}

// Every spec shares one field and target id, as do all title candidates and all hashtags, and the
// number stands in the label alone. An ignore of a term in one spec therefore covers that term in
// all specs of the product. Selling points carry their own ids and are ignored one by one.
Result<void> gather_product_texts(db::SharedDb& db, std::vector<CheckText>& list, const product::Product& p) {
  push_product_text(list, "product", p.id, "name", "商品名称", p.name);
  push_product_text(list, "product", p.id, "brand", "品牌", p.brand);
  push_product_text(list, "product", p.id, "price_text", "价格文案", p.price_text);
  std::size_t n = 0;
  for (const auto& spec : p.specs)
    push_product_text(list, "product", p.id, "specs", fmt::format("参数 {}", ++n),
                      fmt::format("{}：{}", spec.key, spec.value));
  n = 0;
  for (const auto& t : p.title_candidates)
    push_product_text(list, "product", p.id, "title_candidates", fmt::format("标题候选 {}", ++n), t);
  n = 0;
  for (const auto& t : p.hashtags) push_product_text(list, "product", p.id, "hashtags", fmt::format("话题 {}", ++n), t);
  n = 0;
  // Disabled points are checked too, and their label says so; they still take a number, so the
  // numbering follows the full list.
  for (const auto& point : TRY(product::query_product_points(db, p.id))) {
    ++n;
    push_product_text(list, "point", point.id, "text",
                      point.enabled ? fmt::format("卖点 {}", n) : fmt::format("卖点 {}（已停用）", n), point.text);
  }
  return {};
}

Result<std::optional<product::Product>> load_optional_product(db::SharedDb& db, std::optional<std::int64_t> id) {
  if (!id) return std::optional<product::Product>{};
  return product::load_product(db, *id);
}

// A product id left on a work whose content type has no product card is disregarded: it brings
// neither strictness nor forbidden words.
Result<std::optional<product::Product>> load_work_product(db::SharedDb& db, const works::Project& work) {
  if (!content_type::content_template_for(work.content_type).has_product_card() || !work.product_id)
    return std::optional<product::Product>{};
  return product::load_product(db, *work.product_id);
}

// Either sign is enough: a risk level of "strict", or a category that contains one of the strict
// words. Without a product the context is not strict.
bool is_strict_context(const std::optional<product::Product>& product) {
  if (!product) return false;
  if (text::trim_whitespace(product->risk_level) == "strict") return true;
  // Category and words pass through the same normalisation before the substring test, so a longer
  // category that merely contains a strict word counts as well.
  const std::string category = normalize_match_key(product->category);
  return std::any_of(std::begin(STRICT_CATEGORIES), std::end(STRICT_CATEGORIES),
                     [&](std::string_view w) { return category.find(normalize_match_key(w)) != std::string::npos; });
}

// --- the lexicon of a run ---

Result<ActiveLexicon> load_active_lexicon(db::SharedDb& db, const std::optional<product::Product>& product,
                                          bool strict) {
  const LexiconDoc* doc = TRY(builtin_lexicon());
  ActiveLexicon out;
  auto custom = read_custom_lexicon(db);
  // A custom lexicon that cannot be read does not stop the check: the reason is logged and kept in
  // the summary, and out.custom stays empty. A failing built-in lexicon, by contrast, ends the
  // call above.
  if (custom) {
    out.custom = std::move(*custom);
  } else {
    const std::string why = custom.error().display();
    log::warn(kLogTarget, "合规体检：自定义词库读取失败，本次只用内置词库：{}", why);
    out.summary.custom_warning = why;
  }
  auto& s = out.summary;
  s.version = doc->version;
  s.builtin_entries = doc->entries.size();
  s.custom_entries = out.custom ? out.custom->entries.size() : 0;
  s.custom_source = out.custom ? out.custom->source : std::string();
  // This counts the words as stored, blank ones included; run_compliance_check replaces it with
  // the number of entries in its matcher.
  s.product_forbidden_words = product ? product->forbidden_words.size() : 0;
  s.statute_revision = doc->statute.revision;
  s.statute_verified_on = doc->statute.verified_on;
  s.strict_context = strict;
  return out;
}

// The order is built-in, custom, then product words. A hit's term_index is a position in this
// list, and it is the last tie-breaker between findings, so at the same span and severity a
// built-in term comes before a custom one.
Result<LexiconMatcher> build_term_list(const std::optional<CustomLexicon>& custom,
                                       const std::optional<product::Product>& product, bool strict) {
  const LexiconDoc* doc = TRY(builtin_lexicon());
  std::vector<LexiconEntry> list = select_run_entries(doc->entries, strict);
  if (custom) {
    const std::string_view source = text::trim_whitespace(custom->source);
    const std::string basis = is_blank_text(source) ? std::string("用户自定义词库（未注明来源）")
                                                    : fmt::format("用户自定义词库：{}", source);
    std::size_t n = 0;
    for (const auto& t : custom->entries) {
      // strict_severity and strict_only keep their defaults, so a custom term has the same
      // severity in every context.
      LexiconEntry e;
      e.id = fmt::format("custom.{}", ++n);
      e.term = t.term;
      e.origin = EntryOrigin::Custom;
      e.basis = basis;
      e.severity = t.severity;
      e.category = is_blank_text(t.category) ? std::string("custom") : t.category;
      e.note = t.note;
      list.push_back(std::move(e));
    }
  }
  if (product) {
    const std::string basis =
        fmt::format("商品「{}」的商品级禁用词（你在商品卡里设置）", text::trim_whitespace(product->name));
    std::size_t n = 0;
    for (const auto& word : product->forbidden_words) {
      // Counted before the blank test so that an id keeps the word's place in the product card: of
      // "a", " ", "b" the first and third become forbidden.1 and forbidden.3.
      ++n;
      if (is_blank_text(word)) continue;
      LexiconEntry e;
      e.id = fmt::format("product.{}.forbidden.{}", product->id, n);
      e.term = std::string(text::trim_whitespace(word));
      e.origin = EntryOrigin::Custom;
      e.basis = basis;
      e.severity = Severity::Medium;
      e.category = "product_forbidden";
      e.note = "这是你自己为该商品设置的禁用词，不是法律规定。";
      list.push_back(std::move(e));
    }
  }
  return build_lexicon_matcher(std::move(list), doc->boundary_rules);
}

// --- the run ---

namespace {

// texts must not grow once texts_to_scan has run, because its result points into this vector.
// work_id selects the ignores, and whole_work switches on the search for required texts.
struct Gathered {
  std::vector<CheckText> texts;
  ScanCounters counters;
  std::optional<product::Product> product;
  std::optional<std::int64_t> work_id;
  bool whole_work = false;
};

AppError work_missing(std::int64_t id) { return AppError::not_found(fmt::format("作品 '{}' 不存在", id)); }

Result<Gathered> gather(db::SharedDb& db, const ComplianceScope& scope) {
  Gathered g;
  // A chapter's or shot's work: it must be live, and its bound product is read.
  auto of_work = [&](std::int64_t project_id) -> Result<void> {
    auto work = TRY(works::load_project(db, project_id));
    if (!work) return fail(work_missing(project_id));
    g.product = TRY(load_work_product(db, *work));
    g.work_id = project_id;
    return {};
  };
  using K = ComplianceScope::Kind;
  switch (scope.kind) {
    case K::Text: {
      // A product named by the scope wins; the work's product is the fallback when none was named
      // or found. A work that does not load is no error here, unlike in the project, chapter and
      // shot scopes.
      g.product = TRY(load_optional_product(db, scope.product_id));
      if (!g.product && scope.project_id) {
        if (auto work = TRY(works::load_project(db, *scope.project_id))) g.product = TRY(load_work_product(db, *work));
      }
      // Typed text has no row of its own, so its target id is 0 and an ignore made for it applies
      // to any text typed under the same work.
      push_check_text(g.texts, {std::nullopt, std::nullopt, "输入的文字", scope.text, "text", "text", 0});
      g.work_id = scope.project_id;
      break;
    }
    case K::Project: {
      // A scope without an id looks up 0, which ends in the not-found error when no such work
      // exists.
      const std::int64_t id = scope.project_id.value_or(0);
      auto work = TRY(works::load_project(db, id));
      if (!work) return fail(work_missing(id));
      push_check_text(g.texts, {std::nullopt, std::nullopt, "作品标题", work->title, "project", "title", work->id});
      push_check_text(g.texts, {std::nullopt, std::nullopt, "作品简介", work->summary, "project", "summary", work->id});
      auto chapters = TRY(works::query_chapters(db, work->id));
      g.counters.chapters = chapters.size();
      for (const auto& chapter : chapters) TRY(gather_chapter_texts(db, g.texts, chapter, g.counters));
      // Product texts join after title, summary and chapters, and so come last among findings of
      // equal severity.
      g.product = TRY(load_work_product(db, *work));
      if (g.product) TRY(gather_product_texts(db, g.texts, *g.product));
      g.work_id = work->id;
      // Set in this scope alone: a single chapter, shot or product cannot show that a required
      // text is absent from the whole work.
      g.whole_work = true;
      break;
    }
    case K::Chapter: {
      auto chapter = TRY(works::load_chapter(db, scope.chapter_id));
      if (!chapter) return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", scope.chapter_id)));
      // The work's product sets strictness and forbidden words for the chapter, but its own texts
      // are not added to the list.
      TRY(of_work(chapter->project_id));
      g.counters.chapters = 1;
      TRY(gather_chapter_texts(db, g.texts, *chapter, g.counters));
      break;
    }
    case K::Shot: {
      const auto shot = TRY(shots::require_storyboard_shot(db, scope.shot_id));
      TRY(of_work(shot.project_id));
      gather_shot_texts(g.texts, shot, g.counters);
      break;
    }
    case K::Product: {
      const std::int64_t id = scope.product_id.value_or(0);
      g.product = TRY(product::load_product(db, id));
      if (!g.product) return fail(AppError::not_found(fmt::format("商品 '{}' 不存在", id)));
      TRY(gather_product_texts(db, g.texts, *g.product));
      // Here the work serves just to find ignores; it is not loaded, and no error arises if it is
      // absent.
      g.work_id = scope.project_id;
      break;
    }
  }
  return g;
}

struct IgnoreKeyHash {
  std::size_t operator()(const std::string& s) const noexcept { return std::hash<std::string>{}(s); }
};

// text indexes the scanned pointers, not Gathered::texts, and hit.term_index indexes the matcher's
// entries. ignored is filled only when the hit has an ignore and the caller asked to see such
// hits.
struct Kept {
  Severity severity;
  std::size_t text;
  MatchHit hit;
  std::optional<IgnoreRef> ignored;
};

// Severity descending, then text, start, longer first, term list order.
bool compare_findings(const Kept& a, const Kept& b) {
  if (a.severity != b.severity) return a.severity > b.severity;
  if (a.text != b.text) return a.text < b.text;
  if (a.hit.start != b.hit.start) return a.hit.start < b.hit.start;
  // The longer hit goes first: with equal severity, text and start, 4–8 precedes 4–6.
  if (a.hit.end != b.hit.end) return a.hit.end > b.hit.end;
  return a.hit.term_index < b.hit.term_index;
}

void count(SeverityCounts& c, Severity s) {
  switch (s) {
    case Severity::High: ++c.high; break;
    case Severity::Medium: ++c.medium; break;
    case Severity::Hint: ++c.hint; break;
  }
}

}  // namespace

namespace {

using Ignores = std::unordered_map<std::string, IgnoreRef, IgnoreKeyHash>;

// The texts that are not blank, counted into the report.
std::vector<const CheckText*> texts_to_scan(const Gathered& g, ComplianceReport& report) {
  report.scanned.chapters = g.counters.chapters;
  report.scanned.shots = g.counters.shots;
  std::vector<const CheckText*> scanned;
  for (const auto& t : g.texts) {
    if (text::is_blank(t.text)) continue;
    // Points into g.texts, so g has to outlive the returned list.
    scanned.push_back(&t);
    ++report.scanned.texts;
    // Characters are code points, not bytes: "合规" adds 2, although it takes 6 bytes in UTF-8.
    report.scanned.chars += decode_chars(t.text).size();
  }
  return scanned;
}

// Keyed by target kind, field, target id and term, the same four parts scan_texts looks up for
// each hit. Without a work the map is empty and nothing is ignored; of two rows with one key the
// later wins.
Result<Ignores> load_ignores(db::SharedDb& db, std::optional<std::int64_t> work_id) {
  Ignores ignores;
  if (!work_id) return ignores;
  for (const auto& row : TRY(query_compliance_ignores(db, *work_id)))
    ignores[compliance_ignore_key(row.target_kind, row.field, row.target_id, row.term)] =
        IgnoreRef{row.id, row.reason_code, row.reason_text};
  return ignores;
}

// Holds references and views for the length of one scan; the matcher, the ignores and the lexicon
// document must outlive it.
struct HitScan {
  const LexiconMatcher& matcher;
  const Ignores& ignores;
  bool strict, include_ignored;
  // Rules that only keep a longer entry's place from being reported twice.
  std::vector<std::string_view> dedupe;
};

// Every text's hits with their severity and ignore; the ignored ones only
// counted unless the caller asked for them.
std::vector<Kept> scan_texts(const HitScan& run, const std::vector<const CheckText*>& scanned,
                             ComplianceReport& report, const SpawnWork& pool) {
  const auto& entries = run.matcher.entries();
  std::vector<Kept> kept;
  for (std::size_t t = 0; t < scanned.size(); ++t) {
    const CheckText& text = *scanned[t];
    const MatchResult result = scan_lexicon_matches(run.matcher, text.text, pool);
    // Occurrences set aside by a dedupe rule stay out of the count, since such a rule gives way to
    // another entry that covers the place.
    for (const auto& s : result.suppressed)
      if (std::find(run.dedupe.begin(), run.dedupe.end(), s.rule_id) == run.dedupe.end()) ++report.suppressed_count;
    for (const auto& hit : result.hits) {
      const LexiconEntry& e = entries[hit.term_index];
      // The strict severity applies when the context is strict and the entry has one; otherwise
      // the ordinary severity stands, even in a strict run.
      const Severity severity = run.strict && e.strict_severity ? *e.strict_severity : e.severity;
      std::optional<IgnoreRef> ignored;
      // With no ignores the key is not built for every hit.
      if (!run.ignores.empty()) {
        auto it = run.ignores.find(compliance_ignore_key(text.target_kind, text.field, text.target_id, e.term));
        if (it != run.ignores.end()) {
          ++report.ignored_count;
          // A hidden ignore leaves its mark in ignored_count alone and never reaches
          // total_findings.
          if (!run.include_ignored) continue;
          ignored = it->second;
        }
      }
      // The summary covers open hits and is counted before the cap, so its numbers can exceed the
      // findings listed.
      if (!ignored) count(report.summary, severity);
      kept.push_back({severity, t, hit, std::move(ignored)});
    }
  }
  return kept;
}

// Takes k by mutable reference because the ignore is moved out of it; call it once for each kept
// hit.
Finding finding_of(const CheckText& text, const LexiconEntry& e, Kept& k, const MatchSnippet& s) {
  Finding f;
  f.entry_id = e.id;
  f.term = e.term;
  f.matched = s.matched;
  f.origin = e.origin;
  f.basis = e.basis;
  f.severity = k.severity;
  f.category = e.category;
  f.suggestions = e.suggestions;
  f.note = e.note;
  f.may_have_exception = e.category == "absolute";
  place_hit(f, text, s);
  f.before = s.before;
  f.after = s.after;
  f.ignored = std::move(k.ignored);
  return f;
}

// The findings in report order, capped, each with its snippet.
void add_findings(ComplianceReport& report, std::vector<Kept> kept, const std::vector<const CheckText*>& scanned,
                  const std::vector<LexiconEntry>& entries) {
  // Sorting has to come before the cut, so that the cap drops the mildest findings. total_findings
  // also keeps the size before the cut.
  std::stable_sort(kept.begin(), kept.end(), compare_findings);
  report.total_findings = kept.size();
  report.truncated = kept.size() > MAX_FINDINGS;
  if (report.truncated) kept.resize(MAX_FINDINGS);
  // Decoding is done once per text, on its first listed finding, and texts without a listed
  // finding are not decoded here.
  std::unordered_map<std::size_t, IndexedText> indexed;
  report.findings.reserve(kept.size());
  for (auto& k : kept) {
    const CheckText& text = *scanned[k.text];
    auto it = indexed.find(k.text);
    if (it == indexed.end()) it = indexed.emplace(k.text, index_text(text.text)).first;
    // Up to 18 characters of context on each side: a hit at 5–7 has just the 5 characters before
    // it.
    const MatchSnippet s = make_match_snippet(it->second, k.hit.start, k.hit.end, 18);
    report.findings.push_back(finding_of(text, entries[k.hit.term_index], k, s));
  }
}

// The must-include rules of a whole product work: each rule of the
// product's category whose text no scanned text holds.
void add_missing_texts(ComplianceReport& report, const LexiconDoc& doc, const Gathered& g,
                       const std::vector<const CheckText*>& scanned, const Ignores& ignores, bool include_ignored) {
  // Needs a whole work with a product, since the rules are chosen by the product's category.
  if (!g.whole_work || !g.product || !g.work_id) return;
  const std::string category = normalize_match_key(g.product->category);
  std::vector<std::string> keys;
  keys.reserve(scanned.size());
  for (const CheckText* t : scanned) keys.push_back(normalize_match_key(t->text));
  for (const auto& rule : doc.rules) {
    const bool applies =
        std::any_of(rule.applies_when_category_contains.begin(), rule.applies_when_category_contains.end(),
                    [&](const std::string& c) { return category.find(normalize_match_key(c)) != std::string::npos; });
    if (!applies) continue;
    const std::string wanted = normalize_match_key(rule.required_text);
    // One text must hold the required wording in full; halves spread over two texts do not satisfy
    // the rule.
    if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return k.find(wanted) != std::string::npos; }))
      continue;
    std::optional<IgnoreRef> ignored;
    if (auto it = ignores.find(compliance_ignore_key("project", "", *g.work_id, rule.required_text));
        it != ignores.end()) {
      ++report.ignored_count;
      // An ignored rule is counted as ignored and then left out, or listed with its ignore if the
      // caller wants those. Either way it does not enter the summary.
      if (!include_ignored) continue;
      ignored = it->second;
    } else {
      count(report.summary, rule.severity);
    }
    report.missing.push_back({rule.id, rule.required_text, rule.origin, rule.basis, rule.severity, rule.suggestions,
                              rule.note, "project", *g.work_id, std::move(ignored)});
  }
}

}  // namespace

Result<ComplianceReport> run_compliance_check(db::SharedDb& db, const ComplianceScope& scope, bool include_ignored,
                                              const SpawnWork& pool) {
  const LexiconDoc* doc = TRY(builtin_lexicon());
  Gathered g = TRY(gather(db, scope));
  // Strictness is fixed before the term list is built, because it decides which built-in entries
  // are in the matcher and later which severity a hit gets.
  const bool strict = is_strict_context(g.product);
  ActiveLexicon active = TRY(load_active_lexicon(db, g.product, strict));

  ComplianceReport report;
  const std::vector<const CheckText*> scanned = texts_to_scan(g, report);
  const LexiconMatcher matcher = TRY(build_term_list(active.custom, g.product, strict));
  const auto& entries = matcher.entries();
  // Blank words produced no entry, so three stored words with one blank are reported as 2. The
  // count goes by the entries' category.
  active.summary.product_forbidden_words = static_cast<std::uint64_t>(std::count_if(
      entries.begin(), entries.end(), [](const LexiconEntry& e) { return e.category == "product_forbidden"; }));
  report.lexicon = std::move(active.summary);

  const Ignores ignores = TRY(load_ignores(db, g.work_id));
  HitScan run{matcher, ignores, strict, include_ignored, {}};
  // A rule with covered_by names the entry that reports the place instead, so its suppressed hits
  // are not counted. The views point into the built-in document.
  for (const auto& r : doc->boundary_rules)
    if (r.covered_by) run.dedupe.push_back(r.id);
  // scan_texts finishes before add_findings starts, so the summary and ignore counts are already
  // in the report when the list is cut.
  add_findings(report, scan_texts(run, scanned, report, pool), scanned, entries);
  add_missing_texts(report, *doc, g, scanned, ignores, include_ignored);
  return report;
}

Result<ComplianceInfo> get_compliance_info(db::SharedDb& db) {
  const LexiconDoc* doc = TRY(builtin_lexicon());
  ComplianceInfo info;
  // No product and no strict context: the summary describes the lexicon as such, with no forbidden
  // words. A custom lexicon that fails to load still shows up as its warning.
  info.lexicon = TRY(load_active_lexicon(db, std::nullopt, false)).summary;
  for (const auto& r : reason_code_table()) info.reason_codes.push_back(r);
  info.statute_source_url = doc->statute.url;
  info.guide_source_url = doc->guide.url;
  for (const auto& r : doc->boundary_rules) {
    // Keeps a pointer to the rule instead of a copy; the built-in document owns it.
    BoundaryInfo b{&r, std::nullopt};
    if (r.covered_by) {
      auto it = std::find_if(doc->entries.begin(), doc->entries.end(),
                             [&](const LexiconEntry& e) { return e.id == *r.covered_by; });
      // The id is resolved to the term a reader would recognise; if no entry has that id,
      // covered_by_term stays empty.
      if (it != doc->entries.end()) b.covered_by_term = it->term;
    }
    info.boundary_rules.push_back(b);
  }
  info.rule_count = doc->rules.size();
  info.guide_revision = doc->guide.revision;
  info.guide_verified_on = doc->guide.verified_on;
  return info;
}

}  // namespace scrivane::compliance
