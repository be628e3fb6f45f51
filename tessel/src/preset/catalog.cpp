/*
 * Turns the embedded catalog.json into ProviderPreset records and hands them out in three forms:
 * the stored lists by reference, a merged copy, and ordered JSON for the front end. catalogue()
 * parses on first use and passes each entry through read_preset, which ends the process on the
 * first mistake it finds. The text of thinking_off is the exception: it is stored unparsed and
 * checked in list_provider_presets, which returns an error instead. The stored lists are constant,
 * so pointers into them stay valid until the program shuts down.
 */
#include "tessel/preset/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

namespace tessel {

namespace embedded {
std::string_view catalog_json();
}

namespace {

using nlohmann::json;

// The catalogue is compiled in, so a bad entry is a build mistake that the
// tests catch; there is nothing sensible to run on without it.
[[noreturn]] void catalogue_broken(const std::string& why) {
  std::fprintf(stderr, "tessel: the built-in preset catalogue is broken: %s\n", why.c_str());
  std::abort();
}

// An underscore is dropped and raises the letter after it: "my_vendor" becomes "myVendor". Before
// a digit it just disappears, so "glm_4v" becomes "glm4v".
std::string lower_camel(std::string_view id) {
  std::string out;
  bool upper = false;
  for (char c : id) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// Group labels are kept here and not in the data, so a new groupKey in catalog.json needs a line
// here first; an unknown one ends the process.
std::string group_label_of(const std::string& group_key) {
  if (group_key == "providerGroup.anthropic") return "Anthropic / 协议档";
  if (group_key == "providerGroup.china") return "国内";
  if (group_key == "providerGroup.international") return "国际";
  if (group_key == "providerGroup.local") return "本地 / 自建";
  catalogue_broken("unknown groupKey " + group_key);
}

// Missing, null and non-string values are all fatal, but an empty string passes, as "model" needs
// where the user types it. `where` names the entry in the message.
std::string text_field(const json& j, const char* key, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) catalogue_broken(where + ": " + key + " must be a string");
  return it->get<std::string>();
}

std::optional<std::string> optional_text(const json& j, const char* key, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) catalogue_broken(where + ": " + key + " must be a string");
  return it->get<std::string>();
}

std::optional<std::uint32_t> optional_u32(const json& j, const char* key, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  // Negative numbers and floats are not stored as unsigned, so -1 and 8192.0 are both refused. The
  // type is tested before the value is fetched.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull)
    catalogue_broken(where + ": " + key + " must be an unsigned 32-bit number");
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

// `added` marks entries from the "added" list, which get no translation keys. Any fault found in
// the entry ends the process, so a returned preset has passed all these checks.
ProviderPreset read_preset(const json& j, bool added) {
  static const std::set<std::string> known = {
      "id",       "vendorId", "kind",       "groupKey",    "protocol",     "label",
      "hint",     "baseUrl",  "model",      "models",      "matchHosts",   "extraFields",
      "defaultExtra", "applyUrl", "isLocal", "verifiedAt", "thinkingOff"};
  if (!j.is_object()) catalogue_broken("an entry is not an object");
  ProviderPreset p;
  // Read first so that the later messages can name the entry they complain about.
  p.id = text_field(j, "id", "entry");
  const std::string& where = p.id;
  // Catches misspelt optional keys: "baseURL" would otherwise pass unnoticed and leave base_url
  // absent.
  for (const auto& [key, _] : j.items())
    if (!known.contains(key)) catalogue_broken(where + ": unknown key " + key);

  p.vendor_id = text_field(j, "vendorId", where);
  p.kind = text_field(j, "kind", where);
  if (p.kind != "chat" && p.kind != "image" && p.kind != "video" && p.kind != "tts")
    catalogue_broken(where + ": unknown kind " + p.kind);
  p.group_key = text_field(j, "groupKey", where);
  p.group_label = group_label_of(p.group_key);
  // For the id "my_vendor" the label key is "providerTemplate.myVendor.label". Added presets keep
  // an empty label_key and no hint_key, leaving their plain label and hint.
  if (!added) {
    p.label_key = fmt::format("providerTemplate.{}.label", lower_camel(p.id));
    p.hint_key = fmt::format("providerTemplate.{}.hint", lower_camel(p.id));
  }
  p.label = text_field(j, "label", where);
  p.hint = text_field(j, "hint", where);
  p.base_url = optional_text(j, "baseUrl", where);
  p.model = text_field(j, "model", where);

  const std::string protocol = text_field(j, "protocol", where);
  if (protocol == "anthropic")
    p.protocol = ChatProtocol::Anthropic;
  else if (protocol == "openai_compatible")
    p.protocol = ChatProtocol::OpenAiCompatible;
  else
    catalogue_broken(where + ": unknown protocol " + protocol);

  // A missing list reads as empty. A model is either a bare id, which leaves both limits unknown,
  // or an object that may state them.
  for (const json& m : j.value("models", json::array())) {
    ModelOption option;
    if (m.is_string()) {
      option.value = m.get<std::string>();
    } else if (m.is_object()) {
      option.value = text_field(m, "value", where);
      option.context_window = optional_u32(m, "contextWindow", where);
      option.max_output = optional_u32(m, "maxOutput", where);
    } else {
      catalogue_broken(where + ": a model must be a string or an object");
    }
    option.label = option.value;
    p.models.push_back(std::move(option));
  }
  for (const json& h : j.value("matchHosts", json::array())) {
    if (!h.is_string()) catalogue_broken(where + ": matchHosts must hold strings");
    p.match_hosts.push_back(h.get<std::string>());
  }
  for (const json& f : j.value("extraFields", json::array())) {
    ExtraField field;
    field.key = text_field(f, "key", where);
    field.label_key = text_field(f, "labelKey", where);
    field.label = text_field(f, "label", where);
    field.placeholder = optional_text(f, "placeholder", where);
    // Optional unless the data says otherwise; listing_base refuses a request that lacks a
    // required field.
    field.required = f.value("required", false);
    p.extra_fields.push_back(std::move(field));
  }
  // Pairs keep the order in which they are written, whereas a parsed JSON object of this type
  // would sort its keys.
  for (const json& pair : j.value("defaultExtra", json::array())) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      catalogue_broken(where + ": defaultExtra entries are [key, value] pairs of strings");
    p.default_extra.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  p.apply_url = optional_text(j, "applyUrl", where);
  p.is_local = j.value("isLocal", false);
  p.verified_at = optional_text(j, "verifiedAt", where);
  // Kept as text; whether it holds a JSON object is found out in list_provider_presets.
  p.thinking_off = optional_text(j, "thinkingOff", where);
  return p;
}

// The two lists stay apart because find_provider_preset must not see the added ones.
struct Catalogue {
  std::vector<ProviderPreset> presets;
  std::vector<ProviderPreset> added;
};

const Catalogue& catalogue() {
  // Initialisation of a local static runs once, and other threads arriving meanwhile wait for it.
  // After that the lists are just read, so no lock is needed.
  static const Catalogue built = [] {
    json doc = json::parse(embedded::catalog_json(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) catalogue_broken("catalog.json does not parse");
    Catalogue c;
    std::set<std::string> ids;
    for (const json& entry : doc.value("catalogue", json::array())) {
      c.presets.push_back(read_preset(entry, /*added=*/false));
      // Ids must be unique within the catalogue. An added preset may reuse one, and then replaces
      // that entry in the merged list.
      if (!ids.insert(c.presets.back().id).second) catalogue_broken("duplicate id " + c.presets.back().id);
    }
    for (const json& entry : doc.value("added", json::array()))
      c.added.push_back(read_preset(entry, /*added=*/true));
    return c;
  }();
  return built;
}

// An absent text becomes an explicit null, so the key is still present in the output.
nlohmann::ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Returns the parsed object with its keys in written order. For other input the error names what
// was found: "[1]" is reported as an array, and broken JSON with the parser's message.
std::expected<nlohmann::ordered_json, std::string> thinking_off_json(const std::string& text) {
  nlohmann::ordered_json value;
  std::string kind;
  try {
    value = nlohmann::ordered_json::parse(text);
    if (value.is_object()) return value;
    if (value.is_null())
      kind = "null";
    else if (value.is_boolean())
      kind = "布尔（boolean）";
    else if (value.is_number())
      kind = "数字（number）";
    else if (value.is_string())
      kind = "字符串（string）";
    else
      kind = "数组（array）";
  } catch (const nlohmann::json::exception& e) {
    kind = fmt::format("非法 JSON（{}）", e.what());
  }
  return std::unexpected(fmt::format("thinking_off 必须是 JSON 对象，实际是{}：{}", kind, text));
}

}  // namespace

// The match is exact, including case. The pointer refers into this preset's models, so it must not
// outlive the preset or a change to that list.
const ModelOption* ProviderPreset::find_model(std::string_view model_id) const {
  for (const auto& m : models)
    if (m.value == model_id) return &m;
  return nullptr;
}

const std::vector<ProviderPreset>& provider_presets() { return catalogue().presets; }

// Returns null for an unknown id. The pointer refers into the stored catalogue and is not owned by
// the caller.
const ProviderPreset* find_provider_preset(std::string_view id) {
  for (const auto& p : provider_presets())
    if (p.id == id) return &p;
  return nullptr;
}

const std::vector<ProviderPreset>& added_provider_presets() { return catalogue().added; }

// Works on a fresh copy at each call, so the stored catalogue stays as it was and the caller may
// change the result.
std::vector<ProviderPreset> merged_provider_presets() {
  std::vector<ProviderPreset> list = provider_presets();
  for (const ProviderPreset& extra : added_provider_presets()) {
    auto same_id = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == extra.id; });
    // The replacement keeps the position of the catalogue entry it overrides.
    if (same_id != list.end()) {
      *same_id = extra;
      continue;
    }
    // With chat/china, chat/international and image/china in the list, an added chat/china goes to
    // index 1, after its group. An added chat/local has no group there and goes to index 2, after
    // the last chat preset. A kind not in the list goes to the end.
    std::optional<std::size_t> after_group, after_kind;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].kind != extra.kind) continue;
      after_kind = i;
      // Added presets already inserted are counted too, so two of the same kind and group keep
      // their order.
      if (list[i].group_key == extra.group_key) after_group = i;
    }
    if (auto at = after_group ? after_group : after_kind)
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(*at + 1), extra);
    else
      list.push_back(extra);
  }
  // Runs after the merge so that added presets are covered as well. An Anthropic preset without
  // match_hosts keeps no base URL. The stored presets are not filled in, which is why resolve_base
  // makes its own choice of official URL.
  for (ProviderPreset& p : list)
    if (p.protocol == ChatProtocol::Anthropic && !p.base_url && !p.match_hosts.empty())
      p.base_url = official_anthropic_base_url();
  return list;
}

// ordered_json keeps insertion order, so the order of the assignments below is the order of keys
// in the output; moving a line changes it.
std::expected<nlohmann::ordered_json, std::string> list_provider_presets() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const ProviderPreset& p : merged_provider_presets()) {
    nlohmann::ordered_json j;
    j["key"] = p.id;
    j["vendorId"] = p.vendor_id;
    j["kind"] = p.kind;
    j["groupKey"] = p.group_key;
    j["groupLabel"] = p.group_label;
    j["labelKey"] = p.label_key;
    j["label"] = p.label;
    j["hintKey"] = optional_json(p.hint_key);
    j["hint"] = p.hint;
    j["baseUrl"] = optional_json(p.base_url);
    j["model"] = p.model;
    j["models"] = nlohmann::ordered_json::array();
    for (const ModelOption& m : p.models) {
      nlohmann::ordered_json o;
      o["value"] = m.value;
      o["label"] = m.label;
      // An unknown limit is written as null, which keeps it distinct from 0.
      o["contextWindow"] = m.context_window ? nlohmann::ordered_json(*m.context_window) : nullptr;
      o["maxOutput"] = m.max_output ? nlohmann::ordered_json(*m.max_output) : nullptr;
      j["models"].push_back(std::move(o));
    }
    j["protocol"] = protocol_code(p.protocol);
    j["matchHosts"] = p.match_hosts;
    j["extraFields"] = nlohmann::ordered_json::array();
    for (const ExtraField& f : p.extra_fields) {
      nlohmann::ordered_json o;
      o["key"] = f.key;
      o["labelKey"] = f.label_key;
      o["label"] = f.label;
      o["placeholder"] = optional_json(f.placeholder);
      o["required"] = f.required;
      j["extraFields"].push_back(std::move(o));
    }
    j["defaultExtra"] = nlohmann::ordered_json::array();
    for (const auto& [key, value] : p.default_extra)
      j["defaultExtra"].push_back(nlohmann::ordered_json::array({key, value}));
    j["applyUrl"] = optional_json(p.apply_url);
    j["isLocal"] = p.is_local;
    j["verifiedAt"] = optional_json(p.verified_at);
    if (p.thinking_off) {
      auto value = thinking_off_json(*p.thinking_off);
      // One bad text fails the whole call, and the presets already converted are discarded.
      if (!value) return std::unexpected(value.error());
      j["thinkingOff"] = std::move(*value);
    } else {
      j["thinkingOff"] = nullptr;
    }
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace tessel
