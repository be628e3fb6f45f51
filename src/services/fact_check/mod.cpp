/*
 * Collects the texts of a scope and the data of its product, then turns each text into claims and
 * each claim into one report item. Database reading and judging are kept apart:
 * gather_fact_check_texts fills a FactCheckInput, build_fact_check_report works from that input
 * alone, and run_fact_check chains the two. The AI review calls the two steps itself because it
 * needs the input as well as the report. A work without a product is not an error; its claims are
 * judged with no index.
 */
#include "services/fact_check/mod.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/compliance/matcher.h"
#include "services/shots/shot_rows.h"
#include "shared/record_json.h"
#include "shared/text.h"

namespace scrivane::fact_check {

namespace {

AppError work_missing(std::int64_t id) { return AppError::not_found(fmt::format("作品 '{}' 不存在", id)); }

// The same rule as the compliance check: only a product work has a product.
Result<std::optional<ProductFacts>> facts_of_work(db::SharedDb& db, const works::Project& work) {
  auto product = TRY(compliance::load_work_product(db, work));
  if (!product) return std::optional<ProductFacts>{};
  return load_product_facts(db, product->id);
}

// Fixes the report order apart from the order in which the enum is declared: unsupported claims
// come first, found ones last. The final 3 is reached only by a value outside the three cases.
int status_rank(FactStatus s) {
  switch (s) {
    case FactStatus::Unsupported: return 0;
    case FactStatus::NoProduct: return 1;
    case FactStatus::Found: return 2;
  }
  return 3;
}

}  // namespace

// Has two ways to come back without facts: a failed query is an error, while an absent id or an id
// with no row is a successful empty optional. Callers must test both layers.
Result<std::optional<ProductFacts>> load_product_facts(db::SharedDb& db, std::optional<std::int64_t> product_id) {
  if (!product_id) return std::optional<ProductFacts>{};
  auto product = TRY(product::load_product(db, *product_id));
  if (!product) return std::optional<ProductFacts>{};
  ProductFacts facts{std::move(*product), {}};
  // Disabled points are left out here, so a statement that stands only in a disabled point gives a
  // claim no support. The id comes from the parameter because the product itself has already been
  // moved into facts.
  for (auto& point : TRY(product::query_product_points(db, *product_id)))
    if (point.enabled) facts.points.push_back(std::move(point));
  return std::optional<ProductFacts>(std::move(facts));
}

Result<std::optional<ProductFacts>> load_project_product_facts(db::SharedDb& db, std::int64_t project_id) {
  auto work = TRY(works::load_project(db, project_id));
  if (!work) return fail(work_missing(project_id));
  return facts_of_work(db, *work);
}

Result<void> gather_fact_chapter_texts(db::SharedDb& db, const works::Chapter& chapter, FactCheckInput& input) {
  // Counted before the texts are gathered, so a chapter that yields no text still adds to the
  // number of scanned chapters.
  ++input.counters.chapters;
  return compliance::gather_chapter_texts(db, input.texts, chapter, input.counters);
}

Result<FactCheckInput> gather_fact_check_texts(db::SharedDb& db, const compliance::ComplianceScope& scope) {
  using K = compliance::ComplianceScope::Kind;
  FactCheckInput in;
  switch (scope.kind) {
    case K::Project: {
      // A scope without an id becomes 0 and takes the ordinary lookup, so it ends as NotFound
      // unless a work 0 exists.
      const std::int64_t id = scope.project_id.value_or(0);
      // Loading the product first also proves that the work exists; a missing work fails here
      // instead of giving an empty report.
      in.product = TRY(load_project_product_facts(db, id));
      for (const auto& chapter : TRY(works::query_chapters(db, id))) TRY(gather_fact_chapter_texts(db, chapter, in));
      in.project_id = id;
      break;
    }
    case K::Chapter: {
      auto chapter = TRY(works::load_chapter(db, scope.chapter_id));
      if (!chapter) return fail(AppError::not_found(fmt::format("章节 '{}' 不存在", scope.chapter_id)));
      // The chapter has to be loaded before this, since its project id is what leads to the
      // product.
      in.product = TRY(load_project_product_facts(db, chapter->project_id));
      TRY(gather_fact_chapter_texts(db, *chapter, in));
      in.project_id = chapter->project_id;
      break;
    }
    case K::Shot: {
      const auto shot = TRY(shots::require_storyboard_shot(db, scope.shot_id));
      in.product = TRY(load_project_product_facts(db, shot.project_id));
      compliance::gather_shot_texts(in.texts, shot, in.counters);
      in.project_id = shot.project_id;
      // Only a shot scope sets this; the AI review passes it on with the model call.
      in.shot_id = shot.id;
      break;
    }
    case K::Product:
      return fail(AppError::invalid_input(
          "事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围"));
    case K::Text: {
      in.product = TRY(load_product_facts(db, scope.product_id));
      // A product named by the scope wins. The work's own product is tried when none was named or
      // the named one no longer exists, and a missing work is tolerated here, unlike in the
      // project, chapter and shot scopes.
      if (!in.product && scope.project_id) {
        if (auto work = TRY(works::load_project(db, *scope.project_id))) in.product = TRY(facts_of_work(db, *work));
      }
      compliance::push_check_text(in.texts, {std::nullopt, std::nullopt, "输入的文字", scope.text, "text", "text", 0});
      in.project_id = scope.project_id;
      break;
    }
  }
  return in;
}

// A strict weak ordering, as the sort requires. Two claims that start at character 4 of the same
// text and end at 9 and 6 come out with the one ending at 9 first.
bool fact_item_order(const FactItem& a, const FactItem& b) {
  if (status_rank(a.status) != status_rank(b.status)) return status_rank(a.status) < status_rank(b.status);
  if (a.text != b.text) return a.text < b.text;
  if (a.start != b.start) return a.start < b.start;
  return a.end > b.end;
}

FactCheckReport build_fact_check_report(const FactCheckInput& input) {
  FactCheckReport report;
  std::optional<FactIndex> index;
  // Without a product the index stays empty, sources stays 0 and judge_fact_claim below receives a
  // null index.
  if (input.product) {
    index = build_fact_index(collect_product_fact_lines(input.product->product, input.product->points));
    report.product = FactProduct{input.product->product.id, input.product->product.name};
    report.sources = index->lines.size();
  }
  report.scanned.chapters = input.counters.chapters;
  report.scanned.shots = input.counters.shots;
  std::vector<FactItem> items;
  for (std::size_t p = 0; p < input.texts.size(); ++p) {
    const compliance::CheckText& t = input.texts[p];
    // Blank texts count neither as texts nor as characters, but they keep their place in the
    // input, so p still points at the right text.
    if (text::is_blank(t.text)) continue;
    const compliance::IndexedText indexed = compliance::index_text(t.text);
    ++report.scanned.texts;
    report.scanned.chars += indexed.chars.size();
    for (const auto& claim : extract_fact_claims(t.text, false)) {
      const compliance::MatchSnippet s = compliance::make_match_snippet(indexed, claim.start, claim.end, 18);
      // The claim is judged with the wording cut from the text, which is also what the item shows
      // as matched.
      FactVerdict v = judge_fact_claim(claim, s.matched, index ? &*index : nullptr);
      // The tallies grow while items are collected, so they cover the items that the cap later
      // removes.
      switch (v.status) {
        case FactStatus::Unsupported: ++report.summary.unsupported; break;
        case FactStatus::NoProduct: ++report.summary.no_product; break;
        case FactStatus::Found: ++report.summary.found; break;
      }
      FactItem item;
      item.category = claim_category(claim);
      item.status = v.status;
      item.matched = s.matched;
      item.reading = std::move(v.reading);
      item.note = std::move(v.note);
      item.basis = std::move(v.basis);
      compliance::place_hit(item, t, s);
      item.before = s.before;
      item.after = s.after;
      item.text = p;
      items.push_back(std::move(item));
    }
  }
  // Sorting must come before the cut. With 1200 items, 300 of them unsupported, all 300 stay and
  // the cut falls on the last 200 in order.
  std::stable_sort(items.begin(), items.end(), fact_item_order);
  report.total_items = items.size();
  report.truncated = items.size() > MAX_FACT_ITEMS;
  if (report.truncated) items.resize(MAX_FACT_ITEMS);
  report.items = std::move(items);
  return report;
}

Result<FactCheckReport> run_fact_check(db::SharedDb& db, const compliance::ComplianceScope& scope) {
  return build_fact_check_report(TRY(gather_fact_check_texts(db, scope)));
}

nlohmann::ordered_json serialize_fact_check_report(const FactCheckReport& r) { return record_json::write(r); }

}  // namespace scrivane::fact_check
