#include "services/compliance/custom_lexicon.h"

#include <nlohmann/json.hpp>

#include "database/app_config.h"
#include "shared/json_depth.h"
#include "shared/text.h"

namespace scrivane::compliance {

namespace {

using nlohmann::json;

AppError corrupt(std::string_view why) {
  return AppError::custom(fmt::format("自定义词库数据已损坏（{}），请重新导入或清除", why));
}

std::optional<std::string> read_text(const json& v, const char* key, std::string& out, bool required) {
  auto it = v.find(key);
  if (it == v.end()) {
    if (required) return fmt::format("missing field `{}`", key);
    return std::nullopt;
  }
  if (!it->is_string()) return fmt::format("invalid type: {}, expected a string", it->type_name());
  out = it->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_stored(const json& v, CustomLexicon& out) {
  if (!v.is_object()) return fmt::format("invalid type: {}, expected struct CustomLexicon", v.type_name());
  if (auto it = v.find("version"); it != v.end()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull)
      return fmt::format("invalid type: {}, expected u32", it->type_name());
    out.version = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (auto e = read_text(v, "source", out.source, false)) return e;
  if (auto e = read_text(v, "imported_at", out.imported_at, false)) return e;
  auto it = v.find("entries");
  if (it == v.end()) return std::nullopt;
  if (!it->is_array()) return fmt::format("invalid type: {}, expected a sequence", it->type_name());
  for (const auto& item : *it) {
    if (!item.is_object()) return fmt::format("invalid type: {}, expected struct CustomTerm", item.type_name());
    CustomTerm t;
    if (auto e = read_text(item, "term", t.term, true)) return e;
    if (auto e = read_text(item, "category", t.category, false)) return e;
    if (auto e = read_text(item, "note", t.note, false)) return e;
    std::string severity;
    if (auto e = read_text(item, "severity", severity, true)) return e;
    auto s = severity_from_name(severity);
    if (!s) return fmt::format("unknown variant `{}`, expected one of `hint`, `medium`, `high`", severity);
    t.severity = *s;
    out.entries.push_back(std::move(t));
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<CustomLexicon>> read_custom_lexicon(db::SharedDb& db) {
  auto stored = TRY(db::read_app_config_value(db, kCustomLexiconKey));
  if (!stored || text::is_blank(*stored)) return std::optional<CustomLexicon>{};
  if (!json_depth_within(*stored)) return fail(corrupt(kJsonTooDeepMessage));
  json value;
  try {
    value = json::parse(*stored);
  } catch (const json::exception& e) {
    return fail(corrupt(e.what()));
  }
  CustomLexicon lexicon;
  if (auto e = read_stored(value, lexicon)) return fail(corrupt(*e));
  return std::optional<CustomLexicon>(std::move(lexicon));
}

nlohmann::ordered_json custom_lexicon_json(const CustomLexicon& lexicon) {
  nlohmann::ordered_json out;
  out["version"] = lexicon.version;
  out["source"] = lexicon.source;
  out["imported_at"] = lexicon.imported_at;
  out["entries"] = nlohmann::ordered_json::array();
  for (const auto& t : lexicon.entries)
    out["entries"].push_back({{"term", t.term},
                              {"category", t.category},
                              {"note", t.note},
                              {"severity", std::string(severity_name(t.severity))}});
  return out;
}

std::string serialize_custom_lexicon(const CustomLexicon& lexicon) {
  return custom_lexicon_json(lexicon).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace scrivane::compliance
