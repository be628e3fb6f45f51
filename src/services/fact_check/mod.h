// The rule-based fact check: the spoken and on-screen texts of a scope, their
// claims, each judged against the data of the product bound to the work, and
// the ordered, capped report with its fixed disclaimer and limitations. It
// only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/compliance/mod.h"
#include "services/fact_check/verdict.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::fact_check {

// Bounds the items in one report, not the checking: exactly 1000 items are kept whole, and from
// 1001 on the report is marked truncated.
inline constexpr std::size_t MAX_FACT_ITEMS = 1000;

inline constexpr std::string_view FACT_CHECK_DISCLAIMER =
    "事实核对是基于规则的辅助提示，不构成法律意见。它只比对作品文字与所绑商品的资料（名称、品牌、价格文案、参数、启用卖点及其依据），不能证明任何说法的真实性：「资料中有对应」只表示商品资料里写了同样的内容，没有标出也不代表说法属实。请以检测报告、认证证书等原始材料和最新法律法规、平台规则、专业意见为准。";
// Users read these sentences in the report. They describe how claims are extracted, converted and
// matched and which texts are gathered, so a change to one of those rules needs a matching change
// here.
inline constexpr std::string_view FACT_CHECK_LIMITATIONS[] = {
    "中文品牌词不抽取：只认外文字母开头的品牌 / 型号词（如 Thermos、SGS），「格力」「美的」这类中文品牌名不会标出。",
    "「九成」「半小时」「三千五（3500）」这类口语写法不换算，「九成」「半」不抽取，「三千五」按 3005 处理。",
    "单位只在同一量纲内换算（容量、重量、长度、时长、电量、功率、存储各自换算）；「斤」按 500 克，「寸」与「英寸」不换算成厘米，「个月」「年」不与天数互换。",
    "日期、时刻、序号、行首编号和 10 以内的小计数（3 个、2 步、5 招…）不核对；单独的「分」（8 点 30 分、100 分）也不核对。",
    "资料里没写单位的数字同值即算有对应（参数常把单位写在名称里，如「容量（ml）：500」）。",
    "「检测 / 认证 / 专利」等说法按字面找：资料里出现同一个词就算有对应，不判断说的是不是同一件事。",
    "只看口播与文字卡（章节正文、分镜口播 / 对白、文字卡画面文字）；作品标题、简介和画面里的字不在范围内。",
};

// Everything a claim may be checked against. It owns its copies, so judging needs no further
// database access.
struct ProductFacts {
  product::Product product;
  std::vector<product::ProductPoint> points;  // enabled, in list order
};

// The hand-over between gathering and judging. An empty product means there is nothing to compare
// with. The AI review keeps pointers into texts, so the vector must not change while a review
// runs.
struct FactCheckInput {
  std::optional<std::int64_t> project_id, shot_id;
  std::vector<compliance::CheckText> texts;
  std::optional<ProductFacts> product;
  compliance::ScanCounters counters;
};

// One judged claim with its place in the source text. Offsets come in two units: start and end
// count characters, the utf16 pair counts UTF-16 units. After a single leading emoji outside the
// basic plane, a claim has start 1 and utf16_start 2.
struct FactItem {
  SCRIVANE_ANSWER_RECORD(FactItem);
  FactCategory category = FactCategory::Number;
  FactStatus status = FactStatus::Unsupported;
  std::string matched, reading, note;
  // Left out of the written record when absent, whereas chapter_id and shot_no go through the
  // ordinary field call.
  std::optional<std::string> basis;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field, label;
  std::optional<std::int64_t> chapter_id, shot_no;
  std::uint32_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
  std::string before, after;
  std::size_t text = 0;  // the text's place in the input, for the order only

  // The sequence of calls is the sequence in which the writer meets the fields. The member text is
  // not visited, so it serves sorting and does not reach the answer.
  template <class V> void visit(V& v) {
    v.field("category", category); v.field("status", status); v.field("matched", matched);
    v.field("reading", reading); v.field("note", note); v.omit_absent("basis", basis);
    v.field("target_kind", target_kind); v.field("target_id", target_id); v.field("field", field);
    v.field("label", label); v.field("chapter_id", chapter_id); v.field("shot_no", shot_no); v.field("start", start);
    v.field("end", end); v.field("utf16_start", utf16_start); v.field("utf16_end", utf16_end);
    v.field("before", before); v.field("after", after);
  }
};

// Counts every claim judged, before the cap, so the three numbers add up to total_items even when
// the list is cut.
struct FactSummary {
  SCRIVANE_ANSWER_RECORD(FactSummary);
  std::uint64_t unsupported = 0, no_product = 0, found = 0;

  template <class V> void visit(V& v) {
    v.field("unsupported", unsupported); v.field("no_product", no_product); v.field("found", found);
  }
};

// The id and name of the product compared with, copied so that the report does not depend on the
// input's lifetime.
struct FactProduct {
  SCRIVANE_ANSWER_RECORD(FactProduct);
  std::int64_t id = 0;
  std::string name;

  template <class V> void visit(V& v) { v.field("id", id); v.field("name", name); }
};

struct FactCheckReport {
  SCRIVANE_ANSWER_RECORD(FactCheckReport);
  std::optional<FactProduct> product;
  // How many lines of product data were indexed; 0 when no product was bound.
  std::uint64_t sources = 0;
  compliance::ScanStats scanned;
  std::vector<FactItem> items;
  // The number of items before the cut; compare it with the size of items to see how many were
  // removed.
  std::uint64_t total_items = 0;
  bool truncated = false;
  FactSummary summary;

  template <class V> void visit(V& v) {
    // Both texts are constants written with each report and are not stored in it.
    v.fixed("disclaimer", FACT_CHECK_DISCLAIMER); v.fixed("limitations", FACT_CHECK_LIMITATIONS);
    v.field("product", product); v.field("sources", sources); v.field("scanned", scanned);
    v.field("items", items); v.field("total_items", total_items); v.field("truncated", truncated);
    v.field("summary", summary);
  }
};

Result<std::optional<ProductFacts>> load_product_facts(db::SharedDb& db, std::optional<std::int64_t> product_id);
// The bound product of a live product work (the compliance check's rule);
// a missing work is NotFound.
Result<std::optional<ProductFacts>> load_project_product_facts(db::SharedDb& db, std::int64_t project_id);
// Appends to the input and raises its counters, so calling it for one chapter after another builds
// up a whole work.
Result<void> gather_fact_chapter_texts(db::SharedDb& db, const works::Chapter& chapter, FactCheckInput& input);
// A scope of kind Product is refused as invalid input, because product data is the yardstick and
// not a text to check.
Result<FactCheckInput> gather_fact_check_texts(db::SharedDb& db, const compliance::ComplianceScope& scope);
// Status (unsupported, no_product, found), text, start, the longer first.
bool fact_item_order(const FactItem& a, const FactItem& b);
// Needs no database and leaves the input unchanged, so a caller can go on using the input
// afterwards, as the AI review does.
FactCheckReport build_fact_check_report(const FactCheckInput& input);
Result<FactCheckReport> run_fact_check(db::SharedDb& db, const compliance::ComplianceScope& scope);
nlohmann::ordered_json serialize_fact_check_report(const FactCheckReport& report);

}  // namespace scrivane::fact_check
