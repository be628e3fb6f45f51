/*
 * Records AI calls as ai_usage rows, keeps a unit price per provider, and sums the rows up for a
 * summary. record_ai_usage estimates the size, reads the provider's price at that moment and
 * stores the cost in the row, so a later price change leaves old rows as they were. Prices are
 * kept as text: normalize_usage_price runs both when one is stored and when it is loaded, with
 * parse_usage_price deciding what is valid. get_usage_summary cleans its query first, turns it
 * into one WHERE clause with bound values, and uses that for three groupings over the same
 * columns.
 */
#include "services/ai/usage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "database/record_row.h"
#include "services/ai/provider.h"
#include "shared/log.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::ai {
namespace {

using nlohmann::ordered_json;

constexpr std::size_t kMaxPriceDecimals = 10;
constexpr int kMaxPrice = 1000;

// The sums of a bucket under its record's names, after its id and name
// (UsageBucket's field order: the row is read by that record).
constexpr std::string_view kBucketColumns =
    "COUNT(*) AS requests, COALESCE(SUM(u.status <> 'ok'), 0) AS failed_requests, COALESCE(SUM(u.units), 0) AS units, "
    "SUM(u.est_cost) AS est_cost, COALESCE(SUM(u.est_cost IS NULL), 0) AS unpriced_requests";

// Empty text is refused too, which is what makes parse_usage_price turn down "", ".5" and "5.".
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

AppError price_format_error(std::string_view text) {
  return AppError::invalid_input(
      fmt::format("单价「{}」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）", text));
}

// Goes into the row's note. A provider error with a status gives its code, a space and the number;
// an error of another kind is reduced to OTHER, without its text.
std::string failure_code(const AppError& error) {
  if (error.kind() != AppError::Kind::Provider) return "OTHER";
  const char* code = provider_error_code(error.provider_error_kind());
  if (auto status = error.status()) return fmt::format("{} {}", code, *status);
  return code;
}

// Each message is estimated on its own and the results are added. A failed attempt has no reply to
// count, so its units are those of the messages sent.
std::uint64_t estimate_units(std::span<const ai::ChatMessage> messages, const Result<std::string>& outcome) {
  std::uint64_t units = 0;
  for (const auto& m : messages) units += text::estimate_tokens(m.content);
  if (outcome) units += text::estimate_tokens(*outcome);
  return units;
}

// Reads exactly len digits from at, and writes out only on success. The callers ask for at most
// four digits, so the int cannot overflow.
bool parse_fixed(std::string_view s, std::size_t at, std::size_t len, int lo, int hi, int& out) {
  if (at + len > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// By these rules 2000 and 2024 are leap years, 1900 and 2023 are not.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "YYYY-MM-DD" naming a real day.
bool is_date(std::string_view s) {
  int y = 0, m = 0, d = 0;
  // Only the first ten characters are examined, so a longer text can pass; both callers settle the
  // length themselves.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  if (!parse_fixed(s, 0, 4, 0, 9999, y) || !parse_fixed(s, 5, 2, 1, 12, m) || !parse_fixed(s, 8, 2, 1, 31, d))
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is already known to be 1 to 12, which keeps the index inside kDays. 2024-02-29
  // passes because February gets 29 days; 2023-02-29 fails against 28.
  const int days = m == 2 && is_leap(y) ? 29 : kDays[m - 1];
  return d <= days;
}

// "YYYY-MM-DD HH:MM:SS".
bool is_datetime(std::string_view s) {
  int h = 0, mi = 0, sec = 0;
  // The size test has to come first, since the indexing after it relies on there being 19
  // characters.
  return s.size() == 19 && is_date(s.substr(0, 10)) && s[10] == ' ' && s[13] == ':' && s[16] == ':' &&
         parse_fixed(s, 11, 2, 0, 23, h) && parse_fixed(s, 14, 2, 0, 59, mi) && parse_fixed(s, 17, 2, 0, 59, sec);
}

Result<UsageBucket> usage_bucket_from_row(const db::Statement& row) { return db::read_row<UsageBucket>(row); }

Result<std::vector<UsageBucket>> query_buckets(db::SharedDb& db, const std::string& sql, const UsageFilter& filter) {
  auto conn = TRY(db.lock());
  auto stmt = TRY(conn->prepare(sql));
  // SQL parameters are numbered from 1. The values are bound in the order of filter.params, which
  // must match the order of the question marks in the SQL.
  int index = 0;
  for (const auto& p : filter.params) {
    const int at = ++index;
    TRY(std::visit([&](const auto& v) { return stmt.bind(at, v); }, p));
  }
  std::vector<UsageBucket> out;
  while (TRY(stmt.step())) out.push_back(TRY(usage_bucket_from_row(stmt)));
  return out;
}

}  // namespace

Result<std::optional<std::string>> validate_date_or_datetime_text(std::string_view label,
                                                                  const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>{};
  const std::string_view t = text::trim_whitespace(*value);
  if (t.empty()) return std::optional<std::string>{};
  // The explicit lengths are needed because is_date ignores what follows the tenth character. They
  // also mean that a returned text has 10 or 19 characters, by which usage_filter_sql tells a bare
  // date from a full time.
  if ((t.size() == 10 && is_date(t)) || (t.size() == 19 && is_datetime(t))) return std::optional<std::string>(t);
  return fail(AppError::invalid_input(
      fmt::format("{}「{}」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS", label, t)));
}

namespace {
// The observer keeps its own copy of the context but only a reference to db, so db must outlive
// it. Attempts are counted from 0 and shown from 1: attempt 0 of a repair is noted as "估算；JSON
// 修复重试第 1 次发送".
JsonUsageObserver json_usage_observer(db::SharedDb& db, UsageContext context) {
  return [&db, context = std::move(context)](bool repair, std::span<const ChatMessage> sent,
                                             const Result<std::string>& outcome, std::uint32_t attempt) {
    record_ai_usage(db, context, sent, outcome,
                    fmt::format("估算；{}第 {} 次发送", repair ? "JSON 修复重试" : "首次请求", attempt + 1));
  };
}
}  // namespace

Result<nlohmann::json> generate_json_array_with_usage(const ServiceContext& ctx, const ChatProviderConfig& provider,
                                                      std::span<const ChatMessage> messages, float temperature,
                                                      std::string_view label, const UsageContext& usage,
                                                      const CancelToken& cancel,
                                                      const JsonReplyReader<nlohmann::json>& read) {
  JsonReplyOptions options;
  options.temperature = temperature;
  options.label = std::string(label);
  options.object_expected = false;
  options.cancel = cancel;
  options.clock = &ctx.clock;
  options.observer = json_usage_observer(ctx.db, usage);
  auto reply = TRY(generate_json_reply<nlohmann::json>(provider, ctx.breaker, messages, options, read));
  // TRY has already passed real failures on. What is left is an empty reply, which becomes the
  // Cancelled error here so that callers get either a value or an error.
  if (!reply) return fail(AppError::cancelled());
  return std::move(*reply);
}

std::string usage_price_key(std::int64_t provider_id) { return fmt::format("usage_price_{}", provider_id); }

Result<double> parse_usage_price(std::string_view text) {
  const std::string_view t = text::trim_whitespace(text);
  const auto point = t.find('.');
  // Without a point the length is npos, and substr then takes the whole text as the integer part.
  const std::string_view integer = t.substr(0, point);
  if (!all_digits(integer)) return fail(price_format_error(t));
  if (point != std::string_view::npos) {
    const std::string_view fraction = t.substr(point + 1);
    if (!all_digits(fraction)) return fail(price_format_error(t));
    if (fraction.size() > kMaxPriceDecimals)
      return fail(AppError::invalid_input(fmt::format("单价最多 {} 位小数", kMaxPriceDecimals)));
  }
  // strtod needs a terminated string, which a view does not promise.
  const std::string owned(t);
  char* end = nullptr;
  const double value = std::strtod(owned.c_str(), &end);
  // strtod expects the decimal point of the current C locale. Under a locale with a comma it would
  // stop at the ".", and this test makes that a format error instead of a price cut to its integer
  // part.
  if (end != owned.c_str() + owned.size()) return fail(price_format_error(t));
  // A very long run of digits becomes infinity in strtod and is refused here as well. Exactly 1000
  // is still accepted.
  if (!std::isfinite(value) || value > kMaxPrice)
    return fail(AppError::invalid_input(fmt::format("单价过大（上限 {} 元 / 千估算 token）", kMaxPrice)));
  return value;
}

Result<std::string> normalize_usage_price(std::string_view text) {
  // Called for its verdict alone. The canonical form is cut from the text and not printed from the
  // double, so no digit changes through rounding: "007.50" becomes "7.5" and "0.000" becomes "0".
  TRY(parse_usage_price(text));
  const std::string_view t = text::trim_whitespace(text);
  const auto point = t.find('.');
  std::string_view integer = t.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : t.substr(point + 1);
  while (integer.size() > 1 && integer.front() == '0') integer.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.empty()) return std::string(integer);
  return fmt::format("{}.{}", integer, fraction);
}

Result<std::optional<std::string>> load_usage_price(db::SharedDb& db, std::int64_t provider_id) {
  const auto stored = TRY(db::read_app_config_value(db, usage_price_key(provider_id)));
  if (!stored) return std::optional<std::string>{};
  const std::string_view t = text::trim_whitespace(*stored);
  // An empty text is what set_usage_price stores to clear a price, so it has to read as no price.
  if (t.empty()) return std::optional<std::string>{};
  auto canonical = normalize_usage_price(t);
  // Kept as found, so that the recording step reports it as unparsable.
  if (!canonical) return std::optional<std::string>(t);
  return std::optional<std::string>(std::move(*canonical));
}

Result<void> set_usage_price(db::SharedDb& db, std::int64_t provider_id, const std::optional<std::string>& price) {
  // The loaded provider is not used; the call is here so that its failure ends the function before
  // a setting is written.
  TRY(ai::load_api_provider_by_id(db, provider_id));
  const std::string raw = price.value_or("");  // the trimmed view must not outlive it
  const std::string_view t = text::trim_whitespace(raw);
  // Stays empty for a missing or blank price, and this empty text then replaces the stored one.
  std::string value;
  if (!t.empty()) value = TRY(normalize_usage_price(t));
  return db::set_app_config(db, usage_price_key(provider_id), value);
}

void record_ai_usage(db::SharedDb& db, const UsageContext& context, std::span<const ai::ChatMessage> messages,
                     const Result<std::string>& outcome, std::string_view note) {
  const auto units = static_cast<std::int64_t>(estimate_units(messages, outcome));

  std::optional<double> price;
  // A failed read and a price that was never set both leave price empty, and the row is still
  // written.
  if (auto stored = load_usage_price(db, context.provider_id); stored && *stored) {
    if (auto parsed = parse_usage_price(**stored)) price = *parsed;
    else log::warn(kUsageLogTarget, "供应商 {} 的单价配置无法解析，按未设单价记账", context.provider_id);
  }
  // Left empty without a price, not set to 0: the buckets count rows whose est_cost is NULL as
  // unpriced, while a price of "0" gives a real cost of 0.
  std::optional<double> est_cost;
  // The price is per 1000 units: 1500 units at 0.002 cost 1.5 × 0.002 = 0.003. Converting before
  // the division keeps the part below a thousand.
  if (price) est_cost = static_cast<double>(units) / 1000.0 * *price;

  const char* status = outcome ? "ok" : "error";
  const std::string full_note =
      outcome ? std::string(note) : fmt::format("{}；失败：{}", note, failure_code(outcome.error()));

  // TRY returns from the function around it. The lambda gives it a Result to return, so that a
  // failure ends up in written and is logged instead of leaving this void function.
  auto written = [&]() -> Result<void> {
    auto conn = TRY(db.lock());
    TRY(conn->execute(
        "INSERT INTO ai_usage (project_id, shot_id, provider_id, kind, units, est_cost, status, note)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        context.project_id, context.shot_id, context.provider_id, context.kind, units, est_cost, status,
        full_note));
    return {};
  }();
  if (!written) log::warn(kUsageLogTarget, "AI 用量记账失败（不影响本次调用）：{}", written.error().display());
}

ordered_json UsageBucket::to_json() const { return record_json::write(*this); }

ordered_json UsageSummary::to_json() const { return record_json::write(*this); }

// Each condition is pushed together with its value, which keeps the question marks and params in
// step. The query must already be trimmed and checked, as a bare date in `to` is recognised by its
// length of 10 alone.
UsageFilter usage_filter_sql(const UsageQuery& query) {
  UsageFilter out;
  std::vector<std::string_view> conditions;
  if (query.project_id) {
    conditions.push_back("u.project_id = ?");
    out.params.emplace_back(*query.project_id);
  }
  if (query.provider_id) {
    conditions.push_back("u.provider_id = ?");
    out.params.emplace_back(*query.provider_id);
  }
  // Compared as text, a bare date sorts before the same date followed by a time, so the whole
  // first day is included without adding one.
  if (query.from) {
    conditions.push_back("u.created_at >= ?");
    out.params.emplace_back(*query.from);
  }
  if (query.to) {
    conditions.push_back("u.created_at <= ?");
    // A bare date means the whole of that day.
    out.params.emplace_back(query.to->size() == 10 ? fmt::format("{} 23:59:59", *query.to) : *query.to);
  }
  if (query.kind) {
    conditions.push_back("u.kind = ?");
    out.params.emplace_back(*query.kind);
  }
  if (!conditions.empty()) out.where = fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  return out;
}

Result<UsageSummary> get_usage_summary(db::SharedDb& db, const UsageQuery& query) {
  // The filter is built from this cleaned copy, never from the caller's query; a blank kind is
  // left out and so filters nothing.
  UsageQuery q;
  q.project_id = query.project_id;
  q.provider_id = query.provider_id;
  q.from = TRY(validate_date_or_datetime_text("开始时间", query.from));
  q.to = TRY(validate_date_or_datetime_text("结束时间", query.to));
  if (query.kind) {
    const std::string_view kind = text::trim_whitespace(*query.kind);
    if (!kind.empty()) q.kind = std::string(kind);
  }
  const UsageFilter filter = usage_filter_sql(q);

  UsageSummary out;
  // An aggregate without GROUP BY gives one row even when nothing matches. The COALESCE calls in
  // the column list make its sums 0 then, while est_cost stays NULL.
  auto total = TRY(query_buckets(
      db, fmt::format("SELECT NULL AS id, NULL AS name, {} FROM ai_usage u {}", kBucketColumns, filter.where), filter));
  if (!total.empty()) out.total = std::move(total.front());
  // The left join keeps usage of a provider whose row is gone, with no name. MAX is there to take
  // one name out of the group.
  out.by_provider = TRY(query_buckets(
      db,
      fmt::format("SELECT u.provider_id AS id, MAX(p.name) AS name, {}\n"
                  "             FROM ai_usage u LEFT JOIN api_provider p ON p.id = u.provider_id {}\n"
                  "             GROUP BY u.provider_id ORDER BY u.provider_id",
                  kBucketColumns, filter.where),
      filter));
  // A deleted project keeps its bucket but loses its title. "IS NULL" is 0 for real ids and 1 for
  // none, which sorts calls without a project last; SQLite would otherwise put NULL first.
  out.by_project = TRY(query_buckets(
      db,
      fmt::format("SELECT u.project_id AS id, MAX(CASE WHEN p.deleted_at IS NULL THEN p.title END) AS name, {}\n"
                  "             FROM ai_usage u LEFT JOIN project p ON p.id = u.project_id {}\n"
                  "             GROUP BY u.project_id ORDER BY u.project_id IS NULL, u.project_id",
                  kBucketColumns, filter.where),
      filter));
  return out;
}

}  // namespace scrivane::ai
