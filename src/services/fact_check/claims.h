// The checkable statements of a text: numbers with units, prices,
// percentages, multiples, counts, bare numbers, Latin brand or model words
// and test or certification wording. Rule-based and stateless; any text
// gives a (possibly empty) list. Work mode reads a script and leaves out
// dates, clock times, ordinals, numbering and small counts; facts mode reads
// product data and keeps every number.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivane::fact_check {

enum class UnitKind {
  Capacity, Weight, Length, Inch, Duration, Month, Year, Battery, Power, Temperature, Storage, Frequency,
  Voltage, Percent, Multiple, Price, Discount, Counter, Plain
};

enum class FactCategory { Percent, Quantity, Price, Multiple, Number, Brand, Claim };

struct FactClaim {
  enum class Shape { Measure, Brand, Proof };
  Shape shape = Shape::Measure;
  std::size_t start = 0, end = 0;  // characters, end exclusive
  // measure
  std::string unit;
  double value = 0, raw = 0;
  UnitKind kind = UnitKind::Plain;
  // brand (lower-cased) and proof
  std::string word;
};

struct ValueRange {
  double low = 0, high = 0;
  bool high_open = false;
};
inline constexpr ValueRange YEAR_RANGE{1900, 2100, false};

struct UnitMatch {
  std::size_t length = 0;
  double factor = 1;
  UnitKind kind = UnitKind::Plain;
  std::string_view unit;
};

struct ParsedNumber {
  double value = 0;
  std::size_t end = 0;
};

std::vector<FactClaim> extract_fact_claims(std::string_view text, bool facts_mode);
std::string_view canonical_unit(UnitKind kind);
std::string_view unit_kind_name(UnitKind kind);
FactCategory claim_category(const FactClaim& claim);
std::string_view fact_category_name(FactCategory category);
inline std::string_view json_name(FactCategory category) { return fact_category_name(category); }
bool value_in_range(const ValueRange& range, double x);

std::optional<UnitMatch> match_unit(std::u32string_view chars, std::size_t position);
std::optional<std::size_t> match_price_suffix(std::u32string_view chars, std::size_t position);
std::optional<ParsedNumber> parse_arabic_number(std::u32string_view chars, std::size_t position);
std::size_t chinese_numeral_end(std::u32string_view chars, std::size_t position);
std::optional<double> parse_chinese_numeral(std::u32string_view run);
std::size_t skip_blanks(std::u32string_view chars, std::size_t position);

}  // namespace scrivane::fact_check
