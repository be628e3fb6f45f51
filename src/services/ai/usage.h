// AI usage accounting: one ai_usage row per attempt of an AI call, with its
// estimated size in tokens (request plus reply, by the token estimate, never
// the provider's bill) and, when the user set a unit price for the provider,
// an estimated cost; the summary the settings page shows; and the unit
// prices, stored as settings "usage_price_{provider id}" in yuan per 1000
// estimated tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "services/ai/records.h"
#include "database/db.h"
#include "services/ai/json_repair.h"
#include "services/ai/mod.h"
#include "services/service_context.h"
#include "shared/error.h"
#include "shared/record.h"

namespace scrivane::ai {

inline constexpr std::string_view kUsageLogTarget = "scrivane_lib::services::usage";

// What a call was made for.
struct UsageContext {
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> shot_id;
  std::string kind;  // "extract_points", "compliance_rewrite", "chapter_candidate", "fact_check"
  std::int64_t provider_id = 0;
};

// Writes one row for one attempt: status "ok" with the note, or "error" with
// "{note}；失败：{code}" (the provider error code and HTTP status, or OTHER).
// Never fails: a price that does not parse and a failed write are logged.
void record_ai_usage(db::SharedDb& db, const UsageContext& context, std::span<const ai::ChatMessage> messages,
                     const Result<std::string>& outcome, std::string_view note);

// A JSON array from `provider` on the context's breaker and clock, `label`
// naming the operation, each attempt of both requests written as a usage
// row under `usage` (noted "估算；首次请求第 N 次发送" or "估算；JSON 修复重试第 N
// 次发送"); Cancelled when `cancel` fires.
Result<nlohmann::json> generate_json_array_with_usage(const ServiceContext& ctx, const ChatProviderConfig& provider,
                                                      std::span<const ChatMessage> messages, float temperature,
                                                      std::string_view label, const UsageContext& usage,
                                                      const CancelToken& cancel,
                                                      const JsonReplyReader<nlohmann::json>& read);

// "usage_price_{provider_id}".
std::string usage_price_key(std::int64_t provider_id);
// The value as a number: ASCII digits, optionally "." and 1 to 10 digits,
// at most 1000; no sign, exponent or separators.
Result<double> parse_usage_price(std::string_view text);
// The canonical text: no leading zeros ("0" when none is left), no trailing
// fraction zeros, no point without a fraction ("0.0020" → "0.002").
Result<std::string> normalize_usage_price(std::string_view text);
// The stored price in canonical form; a stored text that does not parse
// comes back trimmed and unchanged; nothing when none or blank.
Result<std::optional<std::string>> load_usage_price(db::SharedDb& db, std::int64_t provider_id);
// A missing or blank price clears it; the provider must exist.
Result<void> set_usage_price(db::SharedDb& db, std::int64_t provider_id, const std::optional<std::string>& price);

struct UsageBucket {
  SCRIVANE_ANSWER_RECORD(UsageBucket);
  std::optional<std::int64_t> id;
  std::optional<std::string> name;
  std::int64_t requests = 0, failed_requests = 0, units = 0;
  std::optional<double> est_cost;
  std::int64_t unpriced_requests = 0;
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.field("id", id); v.field("name", name); v.field("requests", requests);
    v.field("failed_requests", failed_requests); v.field("units", units); v.field("est_cost", est_cost);
    v.field("unpriced_requests", unpriced_requests);
  }
};

struct UsageSummary {
  SCRIVANE_ANSWER_RECORD(UsageSummary);
  UsageBucket total;
  std::vector<UsageBucket> by_provider;
  std::vector<UsageBucket> by_project;
  // {"estimated": true, "total", "by_provider", "by_project"}.
  nlohmann::ordered_json to_json() const;

  template <class V> void visit(V& v) {
    v.fixed("estimated", true); v.field("total", total); v.field("by_provider", by_provider);
    v.field("by_project", by_project);
  }
};

using UsageParam = std::variant<std::int64_t, std::string>;

struct UsageFilter {
  std::string where;  // "WHERE …" or empty
  std::vector<UsageParam> params;
};

// The WHERE clause of a normalised query. A bare date as `to` counts the
// whole day ("{to} 23:59:59").
UsageFilter usage_filter_sql(const UsageQuery& query);

// Totals, per provider and per work (calls without a work last). `from` and
// `to` must be "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"; blanks drop them.
// A time filter of the summary: none when absent or blank, else the trimmed
// value if it is a real "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS", else the
// format error under its label.
Result<std::optional<std::string>> validate_date_or_datetime_text(std::string_view label,
                                                                  const std::optional<std::string>& value);
Result<UsageSummary> get_usage_summary(db::SharedDb& db, const UsageQuery& query);

}  // namespace scrivane::ai
