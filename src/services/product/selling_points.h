// Pasted selling points: one per line (and, for a table cell, several split
// at semicolons and bars), list markers removed, refusals kept with their
// line and reason. Pure; never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/lifetime.h"
#include "shared/record.h"

namespace scrivane::product {

struct SkippedLine {
  SCRIVANE_ANSWER_RECORD(SkippedPointLine);
  std::uint64_t line = 0;  // 1-based after CR LF and CR became LF; 0 for a library duplicate
  std::string text, reason;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) { v.field("line", line); v.field("text", text); v.field("reason", reason); }
};

struct ParsedSellingPoints {
  std::vector<std::string> points;
  std::vector<SkippedLine> skipped;
};

ParsedSellingPoints parse_selling_point_lines(std::string_view text, bool split_cells);

// Leading bullets, circled numbers and numbering ("1.", "（2）", "一、",
// "第三条："), at most two of them; "-5%" and "1.5 倍" keep their signs and digits.
std::string_view strip_list_markers(std::string_view text SCRIVANE_LIFETIMEBOUND);

}  // namespace scrivane::product
