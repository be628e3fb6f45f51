/*
 * Answers whether a client's JSON configuration holds this program's server entry, and builds new
 * text with the entry set or removed. Nothing here touches the disk: text comes in, and text, a
 * refusal or "no change" goes out. Both editing functions parse with read_json_config_or_empty and
 * print with json_text, so a rewritten file takes the printer's layout and key order, while the
 * two readers turn a parse error into a plain negative answer.
 */
#include "services/mcp_host/json_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/mcp_host/client_integration.h"
#include "services/mcp_host/config_file.h"
#include "shared/text.h"

namespace scrivane::mcp_host {

namespace fs = std::filesystem;

namespace {

// Presence alone counts, whatever the value under the name; json_entry_token therefore checks the
// entry's own type again.
bool holds_entry(const nlohmann::json& doc) {
  if (!doc.is_object()) return false;
  auto servers = doc.find("mcpServers");
  return servers != doc.end() && servers->is_object() && servers->contains(kEntryName);
}

// Missing or blank: an empty object.
Result<nlohmann::json> read_json_config_or_empty(const std::optional<std::string>& text, const fs::path& path) {
  if (!text || blank_config(*text)) return nlohmann::json::object();
  try {
    return nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(fmt::format("{}：{}", path.string(), text::plain_json_error(e.what()))));
  }
}

Result<std::string> json_text(const nlohmann::json& doc) {
  try {
    return doc.dump(2);  // std::map: members in ascending key order
  } catch (const nlohmann::json::exception& e) {
    return fail(AppError::json(e.what()));
  }
}

// The object at the top and its "mcpServers" are the user's: anything else
// there is refused rather than replaced.
Result<void> check_json_shape(const nlohmann::json& doc, const fs::path& path) {
  if (!doc.is_object())
    return fail(AppError::custom(fmt::format("{} 的顶层不是 JSON 对象，为免覆盖其中内容未作改动", path.string())));
  auto servers = doc.find("mcpServers");
  if (servers != doc.end() && !servers->is_object())
    return fail(AppError::custom(fmt::format("{} 的 mcpServers 不是 JSON 对象，为免覆盖其中内容未作改动", path.string())));
  return {};
}

}  // namespace

bool json_integrated(std::string_view text) {
  try {
    return holds_entry(nlohmann::json::parse(text));
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

std::optional<std::string> json_entry_token(std::string_view text) {
  try {
    const auto doc = nlohmann::json::parse(text);
    // On a const document, operator[] with a missing key is undefined, so this check must come
    // before the lookups below.
    if (!holds_entry(doc)) return std::nullopt;
    const auto& entry = doc["mcpServers"][std::string(kEntryName)];
    if (!entry.is_object() || !entry.contains("env") || !entry["env"].is_object()) return std::nullopt;
    auto token = entry["env"].find("SCRIVANE_TOKEN");
    if (token == entry["env"].end() || !token->is_string()) return std::nullopt;
    return token->get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Result<std::string> json_with_entry(const std::optional<std::string>& text, const fs::path& path,
                                    const CodexEntry& entry) {
  nlohmann::json doc = TRY(read_json_config_or_empty(text, path));
  TRY(check_json_shape(doc, path));
  // Starts as an object so that an entry without variables prints "env": {} and not null.
  nlohmann::json env = nlohmann::json::object();
  for (const auto& [k, v] : entry.env) env[k] = v;
  // Creates "mcpServers" when absent and replaces an existing entry whole, so members added to it
  // by hand are not merged.
  doc["mcpServers"][std::string(kEntryName)] = {{"command", entry.command}, {"env", std::move(env)}};
  return json_text(doc);
}

Result<std::optional<std::string>> json_without_entry(const std::optional<std::string>& text,
                                                      const fs::path& path) {
  nlohmann::json doc = TRY(read_json_config_or_empty(text, path));
  // Also covers a document of another shape: with no entry to remove it is left alone, not
  // refused. Past this line "mcpServers" is known to be an object, which erase by key needs.
  if (!holds_entry(doc)) return std::optional<std::string>{};
  doc["mcpServers"].erase(std::string(kEntryName));
  return std::optional<std::string>(TRY(json_text(doc)));
}

}  // namespace scrivane::mcp_host
