/*
 * Reads the mode of a batch import from JSON by matching it against a fixed table of names, one
 * for each enum value.
 */
#include "services/exports/records.h"

#include "shared/json_read.h"

namespace scrivane::exports {

json_read::ReadError read(const nlohmann::json& v, BatchImportMode& out) {
  static constexpr json_read::Variant<BatchImportMode> kNames[] = {{"file", BatchImportMode::File},
                                                        {"folder", BatchImportMode::Folder}};
  return json_read::read_variant(v, out, kNames, {"file", "folder"});
}

}  // namespace scrivane::exports
