#include "services/product/records.h"

#include <algorithm>

#include "shared/json_read.h"

namespace scrivane::product {

json_read::ReadError read(const nlohmann::json& v, MaterialScope& out) {
  std::string kind;
  if (auto e = json_read::tagged_kind(v, "MaterialScope", kind)) return e;
  MaterialScope s;
  json_read::ReadError e;
  if (kind == "all") {
    s.kind = MaterialScope::Kind::All;
  } else if (kind == "general") {
    s.kind = MaterialScope::Kind::General;
  } else if (kind == "product") {
    s.kind = MaterialScope::Kind::Product;
    e = json_read::read_field(v, "product_id", s.product_id, true);
  } else if (kind == "product_or_general") {
    s.kind = MaterialScope::Kind::ProductOrGeneral;
    e = json_read::read_field(v, "product_id", s.product_id, true);
  } else {
    return json_read::unknown_variant(kind, {"all", "general", "product", "product_or_general"});
  }
  if (e) return e;
  out = s;
  return std::nullopt;
}

json_read::ReadError read(const nlohmann::json& v, UpsertPointArgs& out) {
  static constexpr std::string_view kKeys[] = {"id", "text", "evidence", "kind", "enabled", "orderIndex"};
  if (v.is_object())
    for (const auto& [key, value] : v.items())
      if (std::ranges::find(kKeys, key) == std::end(kKeys))
        return "unknown field `" + key + "`, expected one of `id`, `text`, `evidence`, `kind`, `enabled`, `orderIndex`";
  return json_read::read<UpsertPointArgs>(v, out);
}

}  // namespace scrivane::product
