// The user's own lexicon: stored as JSON under one settings key, read anew by
// every check, replaced or extended by an import of pasted text or a .csv,
// .tsv or .txt file whose rows are checked one by one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/compliance/lexicon.h"
#include "services/compliance/records.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::compliance {

inline constexpr std::string_view kCustomLexiconKey = "compliance_custom_lexicon";

struct CustomTerm {
  std::string term, category, note;
  Severity severity = Severity::Hint;
};

struct CustomLexicon {
  std::uint32_t version = 0;
  std::string source, imported_at;
  std::vector<CustomTerm> entries;
};

// None when nothing (or only white space) is stored; a value that does not
// read fails with Custom "自定义词库数据已损坏（…），请重新导入或清除".
Result<std::optional<CustomLexicon>> read_custom_lexicon(db::SharedDb& db);
// The stored form, compact, fields in order.
std::string serialize_custom_lexicon(const CustomLexicon& lexicon);
nlohmann::ordered_json custom_lexicon_json(const CustomLexicon& lexicon);

struct SkippedTerm {
  SCRIVANE_ANSWER_RECORD(SkippedLexiconTerm);
  std::uint64_t line = 0;
  std::string term, reason;

  template <class V> void visit(V& v) { v.field("line", line); v.field("term", term); v.field("reason", reason); }
};

struct LexiconImportResult {
  SCRIVANE_ANSWER_RECORD(LexiconImportResult);
  std::uint64_t imported = 0;
  std::vector<SkippedTerm> skipped;
  std::uint64_t skipped_total = 0, total_custom = 0;
  std::string source;
  bool replaced = true;
  std::optional<std::string> encoding;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("imported", imported); v.field("skipped", skipped); v.field("skipped_total", skipped_total);
    v.field("total_custom", total_custom); v.field("source", source); v.field("replaced", replaced);
    v.field("encoding", encoding);
  }
};

struct CustomSummary {
  SCRIVANE_ANSWER_RECORD(CustomLexiconSummary);
  std::uint64_t count = 0;
  std::string source, imported_at;
  std::uint64_t builtin_overlap = 0, strict_only_overlap = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("count", count); v.field("source", source); v.field("imported_at", imported_at);
    v.omit_if("builtin_overlap", builtin_overlap, 0); v.omit_if("strict_only_overlap", strict_only_overlap, 0);
  }
};

Result<LexiconImportResult> import_custom_lexicon(db::SharedDb& db, const LexiconImportRequest& request);
Result<CustomSummary> get_custom_lexicon_summary(db::SharedDb& db);
Result<std::optional<CustomLexicon>> get_custom_lexicon(db::SharedDb& db);
Result<void> clear_custom_lexicon(db::SharedDb& db);

// The import's text after the source was chosen and decoded (tests, fuzzing):
// `extension` is "csv", "tsv", "txt" or empty for pasted text.
Result<LexiconImportResult> import_custom_lexicon_text(db::SharedDb& db, const LexiconImportRequest& request,
                                                       std::string_view text, std::string_view extension,
                                                       std::optional<std::string> encoding);

// The import without the store (fuzzing): the lexicon to store and the
// result. `stored_lexicon` is asked only in append mode, after the rows read.
struct LexiconImportPlan {
  CustomLexicon lexicon;
  LexiconImportResult result;
};
Result<LexiconImportPlan> plan_custom_lexicon_import(
    const LexiconImportRequest& request, std::string_view text, std::string_view extension,
    std::optional<std::string> encoding, const std::function<Result<std::optional<CustomLexicon>>()>& stored_lexicon,
    std::string_view now);

// The field a header cell names ("term", "category", "note", "severity"), if any.
std::optional<std::string_view> match_lexicon_column(std::string_view cell);

}  // namespace scrivane::compliance
