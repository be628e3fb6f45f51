/*
 * Hands json_read::read_variant the JSON names of the two import enums; each name stands twice,
 * once paired with its value in the table and once in the plain list beside it, so a new enum
 * value has to be added to both.
 */
#include "services/storyboard/records.h"

#include "shared/json_read.h"

namespace scrivane::storyboard {

json_read::ReadError read(const nlohmann::json& v, ImportFormat& out) {
  static constexpr json_read::Variant<ImportFormat> kNames[] = {
      {"auto", ImportFormat::Auto},     {"json", ImportFormat::Json},
      {"table", ImportFormat::Table},   {"blocks", ImportFormat::Blocks},
      {"prompts", ImportFormat::Prompts}};
  return json_read::read_variant(v, out, kNames, {"auto", "json", "table", "blocks", "prompts"});
}

json_read::ReadError read(const nlohmann::json& v, PromptsSplit& out) {
  static constexpr json_read::Variant<PromptsSplit> kNames[] = {{"line", PromptsSplit::Line},
                                                     {"paragraph", PromptsSplit::Paragraph}};
  return json_read::read_variant(v, out, kNames, {"line", "paragraph"});
}

}  // namespace scrivane::storyboard
