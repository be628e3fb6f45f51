// What the compliance check hands its readers: the report with its findings
// and counts, and the information the page shows about what the check rests
// on. Plain values; the JSON writers put members in their fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/compliance/lexicon.h"

namespace scrivane::compliance {

inline constexpr std::string_view COMPLIANCE_DISCLAIMER =
    "本功能是基于关键词的辅助提示，不构成法律意见。未命中不代表合规，命中也不代表违法（《广告绝对化用语执法指南》第五、六条明确列出了不适用绝对化用语规定的情形）。请以最新法律法规、平台规则和专业意见为准。";
inline constexpr std::string_view JUSTIFICATION_NOTICE =
    "指南第七条原文：“广告绝对化用语属于本指南第五条、第六条规定情形，但广告主无法证明其真实性的，依照《广告法》有关规定予以查处”。选择“忽略”只代表你认为它属于例外情形，请留存能证明其真实性的材料。";
inline constexpr std::string_view NO_FINDINGS_NOTE = "未发现命中词条（不代表合规）";

struct IgnoreRef {
  std::int64_t id = 0;
  std::string reason_code, reason_text;
};

struct LexiconSummary {
  std::uint32_t version = 0;
  std::uint64_t builtin_entries = 0, custom_entries = 0;
  std::string custom_source;
  std::uint64_t product_forbidden_words = 0;
  std::string statute_revision, statute_verified_on;
  bool strict_context = false;
  std::optional<std::string> custom_warning;
};

struct ScanStats {
  std::uint64_t texts = 0, chars = 0, chapters = 0, shots = 0;
  bool operator==(const ScanStats&) const = default;
};

struct SeverityCounts {
  std::uint64_t high = 0, medium = 0, hint = 0;
  bool operator==(const SeverityCounts&) const = default;
};

struct Finding {
  std::string entry_id, term, matched;
  EntryOrigin origin = EntryOrigin::Custom;
  std::string basis;
  Severity severity = Severity::Hint;
  std::string category;
  std::vector<std::string> suggestions;
  std::string note;
  bool may_have_exception = false;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field, label;
  std::optional<std::int64_t> chapter_id, shot_no;
  std::uint32_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
  std::string before, after;
  std::optional<IgnoreRef> ignored;
};

struct MissingFinding {
  std::string rule_id, required_text;
  EntryOrigin origin = EntryOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::High;
  std::vector<std::string> suggestions;
  std::string note;
  std::string target_kind = "project";
  std::int64_t target_id = 0;
  std::optional<IgnoreRef> ignored;
};

struct ComplianceReport {
  LexiconSummary lexicon;
  ScanStats scanned;
  std::vector<Finding> findings;
  std::uint64_t total_findings = 0;
  bool truncated = false;
  std::vector<MissingFinding> missing;
  std::uint64_t ignored_count = 0, suppressed_count = 0;
  SeverityCounts summary;
  nlohmann::ordered_json to_json() const;
};

struct ReasonCode {
  std::string_view code, article, label, quote;
};

struct BoundaryInfo {
  const BoundaryRule* rule = nullptr;
  std::optional<std::string> covered_by_term;
};

struct ComplianceInfo {
  std::vector<ReasonCode> reason_codes;
  LexiconSummary lexicon;
  std::string statute_source_url, guide_source_url;
  std::vector<BoundaryInfo> boundary_rules;
  std::uint64_t rule_count = 0;
  std::string guide_revision, guide_verified_on;
  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json to_json(const LexiconSummary& s);
nlohmann::ordered_json to_json(const Finding& f);
nlohmann::ordered_json to_json(const MissingFinding& m);

}  // namespace scrivane::compliance
