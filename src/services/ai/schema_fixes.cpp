#include "services/ai/schema_fixes.h"

#include "services/ai/mod.h"

namespace scrivane::ai {

using db::Connection;
using db::Statement;

Result<std::int64_t> repair_anthropic_endpoints(Connection& conn) {
  struct Row {
    std::int64_t id;
    std::string endpoint, extra;
  };
  auto rows = TRY(conn.query_list<Row>(
      "SELECT id, endpoint, extra FROM api_provider WHERE kind = 'chat'",
      [](Statement& s) -> Result<Row> {
        return Row{TRY(s.read_i64(0)), TRY(s.read_text(1)), TRY(s.read_text(2))};
      }));
  std::int64_t fixed = 0;
  for (const auto& row : rows) {
    if (!ai::is_anthropic_provider(row.extra, row.endpoint)) continue;
    std::string ep = row.endpoint;
    auto first = ep.find_first_not_of(" \t\n\r\f\v");
    auto last = ep.find_last_not_of(" \t\n\r\f\v");
    ep = first == std::string::npos ? std::string() : ep.substr(first, last - first + 1);
    while (!ep.empty() && ep.back() == '/') ep.pop_back();
    if (ep.empty() || ep.ends_with("/v1/messages") || ep.ends_with("/v1")) continue;
    TRY(conn.execute("UPDATE api_provider SET endpoint = ?1 WHERE id = ?2", ep + "/v1", row.id));
    ++fixed;
  }
  return fixed;
}

db::DataFixes schema_data_fixes() { return {.repair_anthropic_endpoints = repair_anthropic_endpoints}; }

}  // namespace scrivane::ai
