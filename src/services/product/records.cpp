/*
 * Reads a MaterialScope from tagged JSON, where the tag picks both the kind and the reader for the
 * remaining keys.
 */
#include "services/product/records.h"

#include "shared/json_read.h"
#include "shared/tagged_keys.h"

namespace scrivane::product {

json_read::ReadError read(const nlohmann::json& v, MaterialScope& out) {
  using K = MaterialScope::Kind;
  constexpr auto product_id = [](const json_read::Json& v, MaterialScope& s) {
    // The keys are checked first, so an unexpected key is reported before product_id is read.
    if (auto e = json_read::only_keys(v, {"product_id"})) return e;
    return json_read::read_field(v, "product_id", s.product_id, true);
  };
  constexpr auto none = [](const json_read::Json& v, MaterialScope&) { return json_read::only_keys(v, {}); };
  // A new Kind needs an entry here to be readable.
  static constexpr json_read::Tagged<MaterialScope> kVariants[] = {
      {"all", K::All, none}, {"general", K::General, none}, {"product", K::Product, product_id},
      {"product_or_general", K::ProductOrGeneral, product_id}};
  return json_read::read_tagged(v, "MaterialScope", kVariants, out);
}

}  // namespace scrivane::product
