#include "services/ai/provider.h"

#include <nlohmann/json.hpp>

namespace scrivane::ai {

nlohmann::ordered_json ApiProvider::to_json() const {
  return nlohmann::ordered_json{
      {"id", id},           {"name", name},       {"endpoint", endpoint},     {"model", model},
      {"kind", kind},       {"enabled", enabled}, {"is_default", is_default}, {"has_key", has_key},
      {"extra", extra},     {"created_at", created_at}, {"updated_at", updated_at},
  };
}

Result<ApiProvider> api_provider_from_row(const db::Statement& row) {
  ApiProvider p;
  p.id = TRY(row.read_i64(0));
  p.name = TRY(row.read_text(1));
  p.endpoint = TRY(row.read_text(2));
  p.model = TRY(row.read_text(3));
  p.enabled = TRY(row.read_bool(4));
  p.is_default = TRY(row.read_bool(5));
  p.has_key = TRY(row.read_bool(6));
  p.created_at = TRY(row.read_text(7));
  p.updated_at = TRY(row.read_text(8));
  p.kind = TRY(row.read_text(9));
  p.extra = TRY(row.read_text(10));
  return p;
}

}  // namespace scrivane::ai
