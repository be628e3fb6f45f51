/*
 * Brings stored chat endpoints on the Anthropic protocol to a form ending in "/v1" and hands that
 * repair to the schema migration as one of its data fixes. Running it again changes nothing, since
 * a repaired endpoint already has the ending that is passed over.
 */
#include "services/ai/schema_fixes.h"

#include "database/record_row.h"
#include "services/ai/mod.h"

namespace scrivane::ai {

using db::Connection;
using db::Statement;

namespace {

struct ChatEndpointRow {
  std::int64_t id = 0;
  std::string endpoint, extra;
  template <class V> void visit(V& v) { v.field("id", id); v.field("endpoint", endpoint); v.field("extra", extra); }
};

}  // namespace

Result<std::int64_t> repair_anthropic_endpoints(Connection& conn) {
  static const std::string sql =
      "SELECT " + db::column_list<ChatEndpointRow>() + " FROM api_provider WHERE kind = 'chat'";
  auto rows = TRY(conn.query_list<ChatEndpointRow>(sql, db::read_row<ChatEndpointRow>));
  std::int64_t fixed = 0;
  for (const auto& row : rows) {
    if (!ai::is_anthropic_provider(row.extra, row.endpoint)) continue;
    std::string ep = row.endpoint;
    auto first = ep.find_first_not_of(" \t\n\r\f\v");
    auto last = ep.find_last_not_of(" \t\n\r\f\v");
    ep = first == std::string::npos ? std::string() : ep.substr(first, last - first + 1);
    while (!ep.empty() && ep.back() == '/') ep.pop_back();
    // Surrounding blanks and trailing slashes are gone by now: "/proxy/ " becomes "/proxy" and is
    // stored as "/proxy/v1", while "/proxy/v1/" counts as done and its row stays untouched.
    if (ep.empty() || ep.ends_with("/v1/messages") || ep.ends_with("/v1")) continue;
    TRY(conn.execute("UPDATE api_provider SET endpoint = ?1 WHERE id = ?2", ep + "/v1", row.id));
    ++fixed;
  }
  return fixed;
}

db::DataFixes schema_data_fixes() { return {.repair_anthropic_endpoints = repair_anthropic_endpoints}; }

}  // namespace scrivane::ai
