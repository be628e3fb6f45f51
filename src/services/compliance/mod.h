// The keyword compliance check: the texts of a scope gathered with their
// places, the run's term list (built-in, the user's lexicon, the product's
// forbidden words), one matcher, the ignores of the work, the must-include
// rules of a whole work, and the ordered, capped report. It only reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "services/compliance/custom_lexicon.h"
#include "services/compliance/matcher.h"
#include "services/compliance/records.h"
#include "services/compliance/report.h"
#include "services/product/product.h"
#include "services/shots/records.h"
#include "services/works/chapter.h"
#include "services/works/project.h"
#include "shared/error.h"

namespace scrivane::compliance {

inline constexpr std::string_view STRICT_CATEGORIES[] = {"医疗", "医疗美容", "医美", "药品",
                                                         "医疗器械", "保健食品", "特殊医学用途配方食品"};
inline constexpr std::size_t MAX_FINDINGS = 1000;

struct CheckText {
  std::optional<std::int64_t> chapter_id, shot_no;
  std::string label, text;
  std::string_view target_kind, field;
  std::int64_t target_id = 0;
};

struct ScanCounters {
  std::uint64_t chapters = 0, shots = 0;
};

// Where a hit stands, written into a report item with these members: the
// target of its text (a CheckText or one of that shape) and the snippet's span.
template <class Item, class Text>
void place_hit(Item& item, const Text& text, const MatchSnippet& s) {
  item.target_kind = text.target_kind;
  item.target_id = text.target_id;
  item.field = text.field;
  item.label = text.label;
  item.chapter_id = text.chapter_id;
  item.shot_no = text.shot_no;
  item.start = s.start;
  item.end = s.end;
  item.utf16_start = s.utf16_start;
  item.utf16_end = s.utf16_end;
}

void push_check_text(std::vector<CheckText>& list, CheckText text);
void push_shot_text(std::vector<CheckText>& list, const shots::StoryboardShot& shot, std::string_view field,
                    std::string_view prefix, const std::string& text);
void push_product_text(std::vector<CheckText>& list, std::string_view target_kind, std::int64_t target_id,
                       std::string_view field, std::string label, std::string text);
void gather_shot_texts(std::vector<CheckText>& list, const shots::StoryboardShot& shot, ScanCounters& counters);
Result<void> gather_chapter_texts(db::SharedDb& db, std::vector<CheckText>& list, const works::Chapter& chapter,
                                  ScanCounters& counters);
Result<void> gather_product_texts(db::SharedDb& db, std::vector<CheckText>& list, const product::Product& product);

Result<std::optional<product::Product>> load_optional_product(db::SharedDb& db, std::optional<std::int64_t> id);
// The bound product of a product work; none for every other content type.
Result<std::optional<product::Product>> load_work_product(db::SharedDb& db, const works::Project& work);
bool is_strict_context(const std::optional<product::Product>& product);

struct ActiveLexicon {
  LexiconSummary summary;
  std::optional<CustomLexicon> custom;
};
// A custom lexicon that cannot be read is logged and reported, never fatal.
Result<ActiveLexicon> load_active_lexicon(db::SharedDb& db, const std::optional<product::Product>& product,
                                          bool strict);
Result<LexiconMatcher> build_term_list(const std::optional<CustomLexicon>& custom,
                                       const std::optional<product::Product>& product, bool strict);

// A text of a megabyte or more is scanned on `pool` too (the program's
// blocking pool); without one, on the caller.
Result<ComplianceReport> run_compliance_check(db::SharedDb& db, const ComplianceScope& scope, bool include_ignored,
                                              const SpawnWork& pool = {});
Result<ComplianceInfo> get_compliance_info(db::SharedDb& db);

}  // namespace scrivane::compliance
