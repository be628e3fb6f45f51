/*
 * Turns the YAML meta data of a work into a NovelMeta and writes chapter previews as JSON. Text
 * passes through yaml_to_json first; the resulting document then fills the four text fields and
 * after them the three setting lists. The first error ends the reading and comes back as plain
 * text, which callers wrap in their own message.
 */
#include "services/exports/io_records.h"

#include <nlohmann/json.hpp>

#include "shared/json_read.h"
#include "shared/text.h"
#include "shared/yaml.h"
#include "shared/record_json.h"

namespace scrivane::exports {
namespace {

using nlohmann::json;

// A YAML scalar as text: numbers and booleans as written in JSON, an empty
// value as the empty text; sequences and mappings are refused.
std::optional<std::string> read_meta_text(const json& meta, const char* key, std::string& out) {
  // The returned optional carries the error, so nullopt means success. A missing key or a null
  // leaves `out` as it was.
  auto it = meta.find(key);
  if (it == meta.end() || it->is_null()) return std::nullopt;
  if (it->is_array() || it->is_object()) return json_read::invalid_type(*it, "a string");
  out = text::json_value_to_text(*it);
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json ChapterPreview::to_json() const { return record_json::write(*this); }

nlohmann::ordered_json chapter_previews_to_json(std::span<const ChapterPreview> previews) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& p : previews) out.push_back(p.to_json());
  return out;
}

std::expected<NovelMeta, std::string> novel_meta_from_yaml_value(const json& document) {
  NovelMeta meta;
  if (document.is_null() || (document.is_string() && document.get_ref<const std::string&>().empty())) return meta;
  if (!document.is_object()) return std::unexpected(json_read::invalid_type(document, "struct NovelMeta"));
  // Each pair ties a key to the member it fills. Scalars other than strings are accepted: `title:
  // 1984` gives the text "1984".
  for (auto [key, out] : {std::pair{"title", &meta.title}, std::pair{"genre", &meta.genre},
                          std::pair{"summary", &meta.summary}, std::pair{"cover", &meta.cover}}) {
    if (auto e = read_meta_text(document, key, *out)) return std::unexpected(*e);
  }
  auto lists = writing::setting_draft_lists_from_yaml(document);
  if (!lists) return std::unexpected(std::move(lists).error());
  meta.characters = std::move(lists->characters);
  meta.worldbuilding = std::move(lists->worldbuilding);
  meta.timeline = std::move(lists->timeline);
  return meta;
}

std::expected<NovelMeta, std::string> novel_meta_from_yaml_text(std::string_view text) {
  auto document = yaml_to_json(text);
  if (!document) return std::unexpected(std::move(document).error());
  return novel_meta_from_yaml_value(*document);
}

}  // namespace scrivane::exports
