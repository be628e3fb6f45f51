/*
 * Turns a text into a sorted list of claims: measured amounts, Latin-letter words taken as brands,
 * and words that assert proof. extract_fact_claims decodes the text to characters and walks it
 * once with a cursor that read_arabic and read_chinese move on themselves, so each of their paths
 * must advance it or the walk never ends. Both find the number first, then try units, then price
 * suffixes, and store the amount as written and scaled to one base unit per kind. A second pass
 * adds the proof words, and after sorting, a bare number that opens a range takes its neighbour's
 * unit. With facts_mode off, numbering, calendar years, dates and small counts are left out; with
 * it on, they are kept.
 */
#include "services/fact_check/claims.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "services/compliance/matcher.h"
#include "shared/text.h"

namespace scrivane::fact_check {

namespace {

// One way to write a unit. The factor turns the written amount into the unit canonical_unit names
// for the kind, so 2 公斤 is 2 * 1000 = 2000 克. The spelling must be lower case, since match_unit
// lowers the text but not the table; unit is the form stored in the claim.
struct UnitSpelling {
  std::u32string_view spelling;
  double factor;
  UnitKind kind;
  std::string_view unit;
};

using K = UnitKind;
// Longest spelling wins; of equally long ones the earlier row.
constexpr UnitSpelling kUnits[] = {
    {U"毫升", 1, K::Capacity, "毫升"},      {U"ml", 1, K::Capacity, "毫升"},
    {U"公升", 1000, K::Capacity, "升"},     {U"升", 1000, K::Capacity, "升"},
    {U"l", 1000, K::Capacity, "升"},        {U"毫克", 0.001, K::Weight, "毫克"},
    {U"mg", 0.001, K::Weight, "毫克"},      {U"千克", 1000, K::Weight, "千克"},
    {U"公斤", 1000, K::Weight, "千克"},     {U"kg", 1000, K::Weight, "千克"},
    {U"克", 1, K::Weight, "克"},            {U"g", 1, K::Weight, "克"},
    {U"斤", 500, K::Weight, "斤"},          {U"毫米", 1, K::Length, "毫米"},
    {U"mm", 1, K::Length, "毫米"},          {U"厘米", 10, K::Length, "厘米"},
    {U"公分", 10, K::Length, "厘米"},       {U"cm", 10, K::Length, "厘米"},
    {U"公里", 1000000, K::Length, "千米"},  {U"千米", 1000000, K::Length, "千米"},
    {U"km", 1000000, K::Length, "千米"},    {U"米", 1000, K::Length, "米"},
    {U"m", 1000, K::Length, "米"},          {U"英寸", 1, K::Inch, "英寸"},
    {U"寸", 1, K::Inch, "英寸"},            {U"inch", 1, K::Inch, "英寸"},
    {U"毫秒", 0.001, K::Duration, "毫秒"},  {U"ms", 0.001, K::Duration, "毫秒"},
    {U"秒钟", 1, K::Duration, "秒"},        {U"秒", 1, K::Duration, "秒"},
    {U"sec", 1, K::Duration, "秒"},         {U"s", 1, K::Duration, "秒"},
    {U"分钟", 60, K::Duration, "分钟"},     {U"min", 60, K::Duration, "分钟"},
    {U"小时", 3600, K::Duration, "小时"},   {U"钟头", 3600, K::Duration, "小时"},
    {U"hr", 3600, K::Duration, "小时"},     {U"h", 3600, K::Duration, "小时"},
    {U"天", 86400, K::Duration, "天"},      {U"星期", 604800, K::Duration, "周"},
    {U"周", 604800, K::Duration, "周"},     {U"个月", 1, K::Month, "个月"},
    {U"年", 1, K::Year, "年"},              {U"毫安时", 1, K::Battery, "mAh"},
    {U"毫安", 1, K::Battery, "mAh"},        {U"mah", 1, K::Battery, "mAh"},
    {U"千瓦", 1000, K::Power, "kW"},        {U"kw", 1000, K::Power, "kW"},
    {U"瓦", 1, K::Power, "W"},              {U"w", 1, K::Power, "W"},
    {U"℃", 1, K::Temperature, "℃"},         {U"°c", 1, K::Temperature, "℃"},
    {U"摄氏度", 1, K::Temperature, "℃"},    {U"度", 1, K::Temperature, "度"},
    {U"mb", 1, K::Storage, "MB"},           {U"gb", 1024, K::Storage, "GB"},
    {U"tb", 1048576, K::Storage, "TB"},     {U"hz", 1, K::Frequency, "Hz"},
    {U"赫兹", 1, K::Frequency, "Hz"},       {U"伏", 1, K::Voltage, "V"},
    {U"v", 1, K::Voltage, "V"},             {U"倍", 1, K::Multiple, "倍"},
    {U"折", 1, K::Discount, "折"},
};
// The count has to change along with the rows, so a row lost or doubled by accident stops the
// build.
static_assert(std::size(kUnits) == 63);

// Compared with the output of ascii_lower, so entries must be lower case. Unit spellings are
// listed because a number skipped as numbering leaves its unit behind: for "#5kg" the walk resumes
// at "kg", which would otherwise become a brand.
constexpr std::string_view kStopWords[] = {
    "ok",  "app", "vip", "diy", "ai",  "usb", "led", "lcd", "oled", "wifi", "wi-fi", "nfc", "gps", "pk",     "vs",
    "logo", "tv", "pc",  "mp3", "mp4", "hd",  "bgm", "vlog", "ip",  "id",   "ui",    "up",  "dj",  "cpu",    "gpu",
    "type-c", "pdf", "no", "top", "new", "hot", "ml", "mg", "kg",  "g",    "mm",    "cm",  "km",  "m",      "l",
    "s",   "min", "h",   "mah", "w",   "kw",  "v",   "hz",  "mb",   "gb",   "tb",    "ms"};
static_assert(std::size(kStopWords) == 57);

// Tested before units, so "5g" and "4g" are never read as grams, in either mode.
constexpr std::string_view kTechTokens[] = {"2d", "3d", "4d", "2k", "4k", "8k", "4g", "5g", "720p", "1080p"};

constexpr std::u32string_view kProofWords[] = {U"检测", U"认证",   U"专利",   U"数据显示", U"数据表明",
                                               U"调查", U"第三方", U"实验",   U"临床",     U"研究表明",
                                               U"研究显示", U"权威机构", U"质检", U"获奖",   U"荣获"};

constexpr std::u32string_view kDateTimeChars = U"月日号点时分";
constexpr std::u32string_view kCounterChars = U"个种款件只位名项步招句条次遍下层档色瓶盒袋片颗粒支双套台人家单杯包罐桶份滴勺口轮局集期章节楼";
// Looked at only after a character was found in kCounterChars, so an entry here has no effect
// unless it is there too.
constexpr std::u32string_view kSmallCountChars = U"个步招句条遍下次集期款色档层";
constexpr std::u32string_view kChineseNumerals = U"零〇一二两三四五六七八九十百千万亿";

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_alnum(char32_t c) { return is_digit(c) || is_letter(c); }
// Touches A to Z only; other characters, full-width letters included, pass unchanged.
char32_t lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }
bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_chinese_numeral_char(char32_t c) { return in(kChineseNumerals, c); }

std::optional<int> chinese_digit_value(char32_t c) {
  switch (c) {
    case U'零': case U'〇': return 0;
    case U'一': return 1;
    case U'二': case U'两': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return std::nullopt;
  }
}

// Infinity is not whole, so a digit run too long for a double can count neither as a calendar year
// nor as a small count.
bool is_whole(double x) { return std::isfinite(x) && x == std::floor(x); }

// Each character is cut to one byte, so callers may pass only ASCII; both pass runs of letters,
// digits and hyphens.
std::string ascii_lower(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) out.push_back(static_cast<char>(lower(c)));
  return out;
}

// The bounds test comes first because substr throws when the start lies past the end.
bool starts_with_at(std::u32string_view chars, std::size_t at, std::u32string_view word) {
  return at <= chars.size() && chars.substr(at).starts_with(word);
}

// start and end are character indexes with end exclusive. raw stays as written and value is
// scaled: 3 分钟 gives raw 3 and value 180.
FactClaim measure(std::size_t start, std::size_t end, std::string_view unit, double raw, double factor, UnitKind kind) {
  FactClaim c;
  c.shape = FactClaim::Shape::Measure;
  c.start = start;
  c.end = end;
  c.unit = std::string(unit);
  c.raw = raw;
  c.value = raw * factor;
  c.kind = kind;
  return c;
}

// Only such claims can be dropped as a four-digit year or take over a unit in a range.
bool is_bare(const FactClaim& c) { return c.shape == FactClaim::Shape::Measure && c.kind == UnitKind::Plain; }

// Numbering such as #2, 第3, No.5, NO 5 and "1." at the start of a line.
bool is_numbering(std::u32string_view chars, std::size_t i, std::size_t t) {
  // i is the first character of the number and t the one after it. Blanks before the number are
  // passed over, but line breaks are not, as they mark the start of a line.
  std::size_t k = i;
  while (k > 0 && (chars[k - 1] == U' ' || chars[k - 1] == U'\t')) --k;
  if (k == 0 || chars[k - 1] == U'\n' || chars[k - 1] == U'\r') {
    constexpr std::u32string_view marks = U".):、：）";
    return t < chars.size() && in(marks, chars[t]);
  }
  const std::size_t c = k - 1;  // index of the character before the number
  if (chars[c] == U'#' || chars[c] == U'第') return true;
  // For "No.5" the character before the number is the point, and last is its index; for "NO 5" it
  // is the "O", and last is one further. Either way the two letters sit at last - 2 and last - 1.
  const std::size_t last = chars[c] == U'.' ? c : c + 1;  // the "no" ends before this
  if (last < 2) return false;
  if (lower(chars[last - 2]) != U'n' || lower(chars[last - 1]) != U'o') return false;
  // A letter before the "no" means it is the tail of a longer word, as in "piano 5", so the number
  // is kept.
  return last == 2 || !is_letter(chars[last - 3]);
}

void read_arabic(std::u32string_view chars, std::size_t& i, bool facts_mode, std::vector<FactClaim>& out) {
  const auto parsed = parse_arabic_number(chars, i);
  if (!parsed) {
    ++i;
    return;
  }
  double u = parsed->value;
  std::size_t t = parsed->end;
  const std::size_t n = chars.size();

  // A letter directly behind the digits can make a technical token ("4k"), a unit ("5ml") or a
  // name ("3ce"). The first yields no claim, the last a brand, and only a unit goes on to the code
  // below.
  if (t < n && is_letter(chars[t])) {
    std::size_t e = i;
    while (e < n && is_alnum(chars[e])) ++e;
    const std::string token = ascii_lower(chars.substr(i, e - i));
    if (std::find(std::begin(kTechTokens), std::end(kTechTokens), token) != std::end(kTechTokens)) {
      i = e;
      return;
    }
    if (!match_unit(chars, t)) {
      FactClaim c;
      c.shape = FactClaim::Shape::Brand;
      c.start = i;
      c.end = e;
      c.word = token;
      out.push_back(std::move(c));
      i = e;
      return;
    }
  }

  // 万, 千 and 亿 scale the number unless a unit starts there: "3千克" stays 3 with the unit 千克, while
  // "3万元" becomes 30000 and t moves past 万, so that 元 is then found as the price suffix.
  if (std::size_t j = skip_blanks(chars, t); j < n && !match_unit(chars, j)) {
    const double times = chars[j] == U'万' ? 1e4 : chars[j] == U'千' ? 1e3 : chars[j] == U'亿' ? 1e8 : 0;
    if (times != 0) {
      u *= times;
      t = j + 1;
    }
  }

  // Uses t after any 万, 千 or 亿, so the mark looked for is the one behind the whole number.
  const bool skipped = !facts_mode && is_numbering(chars, i, t);
  // Commas and the decimal point lie inside the span but are not counted.
  const auto digits = std::count_if(chars.begin() + static_cast<std::ptrdiff_t>(i),
                                    chars.begin() + static_cast<std::ptrdiff_t>(t), is_digit);
  const bool four_digits = digits == 4;

  std::optional<FactClaim> claim;
  const std::size_t j = skip_blanks(chars, t);
  // Lets 个 stand between number and duration, as in "3个小时". "3个月" does not enter here, since 月
  // alone is no unit; the next branch matches 个月 as a whole.
  if (j < n && chars[j] == U'个' && match_unit(chars, j + 1) && match_unit(chars, j + 1)->kind == UnitKind::Duration) {
    const auto m = *match_unit(chars, j + 1);
    claim = measure(i, j + 1 + m.length, m.unit, u, m.factor, m.kind);
  } else if (const auto m = match_unit(chars, j)) {
    // A whole number in YEAR_RANGE before 年 is a calendar year, not a length of time, and yields
    // no claim outside facts mode. No later branch is tried for it.
    if (facts_mode || !(m->kind == UnitKind::Year && is_whole(u) && value_in_range(YEAR_RANGE, u)))
      claim = measure(i, j + m->length, m->unit, u, m->factor, m->kind);
  } else if (const auto len = match_price_suffix(chars, j)) {
    claim = measure(i, j + *len, "元", u, 1, UnitKind::Price);
  } else if (j == n) {
    // Nothing but blanks follows. This case must come before the ones below, which read chars[j].
    claim = measure(i, t, "", u, 1, UnitKind::Plain);
  } else if (chars[j] == U'%') {
    claim = measure(i, j + 1, "%", u, 1, UnitKind::Percent);
  } else if (in(kDateTimeChars, chars[j])) {
    // Dates and clock times are passed over outside facts mode, but a number above 24 before 时 or
    // 点 cannot be an hour and is kept as a plain number, as in "30点". The claim ends at t, without
    // the character.
    if (facts_mode || ((chars[j] == U'时' || chars[j] == U'点') && u > 24)) claim = measure(i, t, "", u, 1, UnitKind::Plain);
  } else if (in(kCounterChars, chars[j])) {
    // Outside facts mode "3个" is dropped, while "12个" is kept for its size and "3种" because 种 is
    // not among the small-count characters.
    const bool small = is_whole(u) && u <= 10 && in(kSmallCountChars, chars[j]);
    if (facts_mode || !small) {
      const char32_t unit[] = {chars[j], 0};
      claim = measure(i, j + 1, compliance::encode_chars(unit), u, 1, UnitKind::Counter);
    }
  } else {
    claim = measure(i, t, "", u, 1, UnitKind::Plain);
  }

  // Resumes right behind the number, not behind its unit, so what follows is scanned again. The
  // max guarantees progress.
  if (!claim || skipped) {
    i = std::max(i + 1, t);
    return;
  }
  // Outside facts mode, four digits with no unit that fall in YEAR_RANGE are taken as a year even
  // without 年.
  if (!facts_mode && is_bare(*claim) && four_digits && is_whole(u) && value_in_range(YEAR_RANGE, u)) {
    i = std::max(i + 1, claim->end);
    return;
  }
  i = std::max(i + 1, claim->end);
  out.push_back(std::move(*claim));
}

void read_chinese(std::u32string_view chars, std::size_t& i, bool facts_mode, std::vector<FactClaim>& out) {
  // A numeral behind another numeral is the tail of something already handled, such as what
  // follows the 万 that read_arabic took in; starting here would turn that tail into a number of
  // its own.
  if (i > 0 && is_chinese_numeral_char(chars[i - 1])) {
    ++i;
    return;
  }
  // The run takes 千 before units can be tried, so "五千克" is read as 5000 克, not 5 千克. The scaled
  // value is 5000 both ways.
  const std::size_t e = chinese_numeral_end(chars, i);
  const std::u32string_view run = chars.substr(i, e - i);
  // A lone 一 is not taken as a number, so "一天" yields nothing while "两天" yields 2 天.
  const auto number = run == U"一" ? std::nullopt : parse_chinese_numeral(run);
  if (!number) {
    i = std::max(i + 1, e);
    return;
  }
  std::size_t j = skip_blanks(chars, e);
  if (j < chars.size() && chars[j] == U'个') {
    if (const auto m = match_unit(chars, j + 1); m && m->kind == UnitKind::Duration) ++j;
  }
  FactClaim claim;
  if (const auto m = match_unit(chars, j)) {
    claim = measure(i, j + m->length, m->unit, *number, m->factor, m->kind);
  } else if (const auto len = match_price_suffix(chars, j)) {
    claim = measure(i, j + *len, "元", *number, 1, UnitKind::Price);
  } else {
    // Unlike Arabic digits, a Chinese number without a unit or price suffix is no claim even in
    // facts mode, as these characters also occur inside ordinary words.
    i = std::max(i + 1, e);
    return;
  }
  // Drops ordinals such as "第三天" and calendar years such as 二〇二四年. The cursor still moves past the
  // unit, so a dropped claim is not scanned again.
  const bool dropped = !facts_mode && ((i > 0 && chars[i - 1] == U'第') ||
                                       (claim.kind == UnitKind::Year && value_in_range(YEAR_RANGE, claim.value)));
  i = claim.end;
  if (!dropped) out.push_back(std::move(claim));
}

}  // namespace

// Names the unit whose factor in kUnits is 1. Months and years are kinds of their own, apart from
// Duration, and are not converted to seconds. Counter has no common unit; its claim carries the
// counting character itself.
std::string_view canonical_unit(UnitKind kind) {
  switch (kind) {
    case K::Capacity: return "毫升";
    case K::Weight: return "克";
    case K::Length: return "毫米";
    case K::Inch: return "英寸";
    case K::Duration: return "秒";
    case K::Month: return "个月";
    case K::Year: return "年";
    case K::Battery: return "mAh";
    case K::Power: return "W";
    case K::Temperature: return "℃";
    case K::Storage: return "MB";
    case K::Frequency: return "Hz";
    case K::Voltage: return "V";
    case K::Percent: return "%";
    case K::Multiple: return "倍";
    case K::Price: return "元";
    case K::Discount: return "折";
    case K::Counter:
    case K::Plain: return "";
  }
  return "";
}

std::string_view unit_kind_name(UnitKind kind) {
  switch (kind) {
    case K::Capacity: return "capacity";
    case K::Weight: return "weight";
    case K::Length: return "length";
    case K::Inch: return "inch";
    case K::Duration: return "duration";
    case K::Month: return "month";
    case K::Year: return "year";
    case K::Battery: return "battery";
    case K::Power: return "power";
    case K::Temperature: return "temperature";
    case K::Storage: return "storage";
    case K::Frequency: return "frequency";
    case K::Voltage: return "voltage";
    case K::Percent: return "percent";
    case K::Multiple: return "multiple";
    case K::Price: return "price";
    case K::Discount: return "discount";
    case K::Counter: return "counter";
    case K::Plain: return "plain";
  }
  return "";
}

// The shape decides first, because kind is set only for measures and says nothing about a brand or
// proof word.
FactCategory claim_category(const FactClaim& claim) {
  if (claim.shape == FactClaim::Shape::Brand) return FactCategory::Brand;
  if (claim.shape == FactClaim::Shape::Proof) return FactCategory::Claim;
  switch (claim.kind) {
    case K::Percent: return FactCategory::Percent;
    case K::Multiple: return FactCategory::Multiple;
    case K::Price:
    case K::Discount: return FactCategory::Price;
    case K::Counter:
    case K::Plain: return FactCategory::Number;
    default: return FactCategory::Quantity;
  }
}

std::string_view fact_category_name(FactCategory category) {
  switch (category) {
    case FactCategory::Percent: return "percent";
    case FactCategory::Quantity: return "quantity";
    case FactCategory::Price: return "price";
    case FactCategory::Multiple: return "multiple";
    case FactCategory::Number: return "number";
    case FactCategory::Brand: return "brand";
    case FactCategory::Claim: return "claim";
  }
  return "";
}

// The low end is included; high_open tells whether the high end is left out. NaN is in no range.
bool value_in_range(const ValueRange& range, double x) {
  if (std::isnan(x) || x < range.low) return false;
  return range.high_open ? x < range.high : x <= range.high;
}

// Tries every row and keeps the longest fit, so 毫安时 wins over 毫安 and "mm" over "m". A position at
// or past the end gives no match, which lets callers skip that check.
std::optional<UnitMatch> match_unit(std::u32string_view chars, std::size_t position) {
  std::optional<UnitMatch> best;
  for (const auto& row : kUnits) {
    const std::size_t len = row.spelling.size();
    if (position + len > chars.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < len && same; ++k) same = lower(chars[position + k]) == row.spelling[k];
    if (!same) continue;
    // A spelling that starts with a letter must not run on into another letter, or the "m" of
    // "max" would count as metres.
    if (is_letter(row.spelling[0]) && position + len < chars.size() && is_letter(chars[position + len])) continue;
    if (!best || len > best->length) best = UnitMatch{len, row.factor, row.kind, row.unit};
  }
  return best;
}

// 块钱 is tried before 块, or the claim would end before 钱.
std::optional<std::size_t> match_price_suffix(std::u32string_view chars, std::size_t position) {
  for (std::u32string_view s : {std::u32string_view(U"块钱"), std::u32string_view(U"块"), std::u32string_view(U"元")})
    if (starts_with_at(chars, position, s)) return s.size();
  return std::nullopt;
}

// Reads digits with thousands commas and one decimal point; the end returned is the first
// character not used. "1,299" gives 1299, and "3.5.2" gives 3.5 and stops at the second point.
std::optional<ParsedNumber> parse_arabic_number(std::u32string_view chars, std::size_t position) {
  std::string buffer;
  bool point = false;
  std::size_t k = position;
  const std::size_t n = chars.size();
  while (k < n) {
    const char32_t c = chars[k];
    if (is_digit(c)) {
      buffer.push_back(static_cast<char>(c));
      ++k;
    } else if (c == U',') {
      if (buffer.empty()) return std::nullopt;
      if (point) break;
      // A comma joins only if exactly three digits follow, so the list "1,2,3" stops after 1.
      const bool group = k + 3 < n && is_digit(chars[k + 1]) && is_digit(chars[k + 2]) && is_digit(chars[k + 3]) &&
                         (k + 4 >= n || !is_digit(chars[k + 4]));
      if (!group) break;
      ++k;
    } else if (c == U'.') {
      // A point with no digit after it ends a sentence or a list number. It stays unread, so
      // is_numbering can find it at the number's end.
      if (point || k + 1 >= n || !is_digit(chars[k + 1])) break;
      buffer.push_back('.');
      point = true;
      ++k;
    } else {
      break;
    }
  }
  if (buffer.empty()) return std::nullopt;
  double value = 0;
  const auto r = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (r.ec == std::errc::result_out_of_range) value = HUGE_VAL;  // a run of digits too long for a double
  else if (r.ec != std::errc()) return std::nullopt;
  return ParsedNumber{value, k};
}

// 点 is a decimal point only with part of the run before it and a digit after it: "三点五" is one run,
// "三点钟" ends after 三. Returns position itself when no numeral stands there.
std::size_t chinese_numeral_end(std::u32string_view chars, std::size_t position) {
  std::size_t k = position;
  while (k < chars.size()) {
    if (is_chinese_numeral_char(chars[k])) {
      ++k;
    } else if (chars[k] == U'点' && k > position && k + 1 < chars.size() && chinese_digit_value(chars[k + 1])) {
      ++k;
    } else {
      break;
    }
  }
  return k;
}

std::optional<double> parse_chinese_numeral(std::u32string_view run) {
  const std::size_t dot = run.find(U'点');
  const std::u32string_view whole = run.substr(0, dot);
  if (whole.empty()) return std::nullopt;
  double value = 0;
  // With no 十, 百, 千, 万 or 亿 the characters are read place by place: 二〇二四 gives 2024.
  if (std::all_of(whole.begin(), whole.end(), [](char32_t c) { return chinese_digit_value(c).has_value(); })) {
    for (char32_t c : whole) value = value * 10 + *chinese_digit_value(c);
  } else {
    // d is the digit waiting for its multiplier, section the sum below 万, and group what 万 and 亿
    // have closed. For 三万五千, 万 puts 3 * 10000 into group, 千 puts 5 * 1000 into section, and the
    // sum is 35000.
    double d = 0, section = 0, group = 0;
    bool seen = false;
    for (char32_t c : whole) {
      if (const auto v = chinese_digit_value(c)) {
        d = *v;
        seen = true;
        continue;
      }
      switch (c) {
        // 十 may stand without a digit and then means 10, so 十二 is 12. 百 and 千 need one, which
        // keeps words such as 千万 from being read as numbers.
        case U'十': section += (seen ? d : 1) * 10; break;
        case U'百':
        case U'千':
          if (!seen) return std::nullopt;
          section += d * (c == U'百' ? 100 : 1000);
          break;
        case U'万':
          group += (d + section) * 10000;
          section = 0;
          break;
        case U'亿':
          // 亿 multiplies group as well, so that 两万亿 becomes 20000 * 100000000.
          group = (d + section + group) * 100000000;
          section = 0;
          break;
        default: return std::nullopt;
      }
      d = 0;
      seen = false;
    }
    value = d + section + group;
  }
  if (dot != std::u32string_view::npos) {
    const std::u32string_view fraction = run.substr(dot + 1);
    if (fraction.empty()) return std::nullopt;
    double scale = 0.1;
    for (char32_t c : fraction) {
      const auto v = chinese_digit_value(c);
      // Only digits may follow 点; a multiplier or a second 点 there voids the whole number.
      if (!v) return std::nullopt;
      value += *v * scale;
      scale /= 10;
    }
  }
  return value;
}

// Line breaks are not blanks here, so a number never takes a unit from the next line.
std::size_t skip_blanks(std::u32string_view chars, std::size_t position) {
  while (position < chars.size() && (chars[position] == U' ' || chars[position] == U'\t')) ++position;
  return std::min(position, chars.size());
}

std::vector<FactClaim> extract_fact_claims(std::string_view text, bool facts_mode) {
  const std::u32string decoded = compliance::decode_chars(text);
  const std::u32string_view chars = decoded;
  const std::size_t n = chars.size();
  std::vector<FactClaim> out;

  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (is_letter(c)) {
      // A hyphen belongs to the word only when a letter or digit follows, so "wi-fi" is one word.
      // Digits are taken in too, which keeps the 3 of "mp3" from becoming a number.
      std::size_t e = i;
      while (e < n && (is_alnum(chars[e]) || (chars[e] == U'-' && e + 1 < n && is_alnum(chars[e + 1])))) ++e;
      std::string word = ascii_lower(chars.substr(i, e - i));
      if (word.size() >= 2 && std::find(std::begin(kStopWords), std::end(kStopWords), word) == std::end(kStopWords)) {
        FactClaim claim;
        claim.shape = FactClaim::Shape::Brand;
        claim.start = i;
        claim.end = e;
        claim.word = std::move(word);
        out.push_back(std::move(claim));
      }
      i = e;
      continue;
    }
    if (c == U'\u00A5') {
      if (const auto number = parse_arabic_number(chars, skip_blanks(chars, i + 1))) {
        out.push_back(measure(i, number->end, "元", number->value, 1, UnitKind::Price));
        i = number->end;
        continue;
      }
    }
    // Must come before the numeral test, since 百 is itself a numeral and read_chinese would take
    // it. "百分之三十" gives 30 %. Without a number behind it, the text falls through to the tests
    // below.
    if (starts_with_at(chars, i, U"百分之")) {
      const std::size_t p = skip_blanks(chars, i + 3);
      std::optional<ParsedNumber> number;
      if (p < n && is_digit(chars[p])) {
        number = parse_arabic_number(chars, p);
      } else if (const std::size_t e = chinese_numeral_end(chars, p); e > p) {
        if (const auto v = parse_chinese_numeral(chars.substr(p, e - p))) number = ParsedNumber{*v, e};
      }
      if (number) {
        out.push_back(measure(i, number->end, "%", number->value, 1, UnitKind::Percent));
        i = number->end;
        continue;
      }
    }
    if (is_chinese_numeral_char(c)) {
      read_chinese(chars, i, facts_mode, out);
      continue;
    }
    if (is_digit(c)) {
      read_arabic(chars, i, facts_mode, out);
      continue;
    }
    ++i;
  }

  // Searches the whole text again, whatever the walk has taken, so these claims can overlap
  // others.
  for (std::u32string_view word : kProofWords) {
    std::size_t k = 0;
    while ((k = chars.find(word, k)) != std::u32string_view::npos) {
      FactClaim claim;
      claim.shape = FactClaim::Shape::Proof;
      claim.start = k;
      claim.end = k + word.size();
      claim.word = compliance::encode_chars(word);
      out.push_back(std::move(claim));
      k += word.size();
    }
  }

  // The proof words were appended last, and the range step below needs neighbours in text order.
  std::stable_sort(out.begin(), out.end(), [](const FactClaim& a, const FactClaim& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });

  // A bare number joined to the next measure by a range sign takes its unit.
  for (std::size_t k = 0; k + 1 < out.size(); ++k) {
    FactClaim& first = out[k];
    const FactClaim& second = out[k + 1];
    // Counters do not pass on their unit. The test for overlap also keeps the subtraction below
    // from wrapping around.
    if (!is_bare(first) || second.shape != FactClaim::Shape::Measure || second.kind == UnitKind::Counter ||
        second.kind == UnitKind::Plain || second.start < first.end)
      continue;
    const std::string between = compliance::encode_chars(chars.substr(first.end, second.start - first.end));
    const std::string_view sign = text::trim_whitespace(between);
    if (sign != "-" && sign != "~" && sign != "到" && sign != "至") continue;
    first.unit = second.unit;
    first.kind = second.kind;
    // second.value / second.raw recovers the unit's factor: in "3-5天" it is 432000 / 5 = 86400, so
    // the 3 becomes 259200 seconds. The test for 0 avoids a division by zero. The span of the
    // first claim stays as it was.
    first.value = first.raw * (second.raw == 0 ? 1 : second.value / second.raw);
  }
  return out;
}

}  // namespace scrivane::fact_check
