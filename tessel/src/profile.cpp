#include "tessel/profile.h"

#include <fmt/format.h>

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "tessel/detail/text.h"

namespace tessel {

namespace {

using nlohmann::json;
using Unexpected = std::unexpected<std::string>;

const char* type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "布尔值";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "数字";
    case json::value_t::string: return "字符串";
    case json::value_t::array: return "数组";
    case json::value_t::object: return "对象";
    default: return "其它值";
  }
}

std::string not_an_object(const char* what, const json& v) {
  return fmt::format("{}应为 JSON 对象，实际是{}", what, type_name(v));
}

// The value of a field that may be given under several names; nullptr when
// none is given, an error when more than one is.
std::expected<const json*, std::string> find_field(const json& obj, std::initializer_list<const char*> names) {
  const json* found = nullptr;
  const char* found_name = nullptr;
  for (const char* name : names) {
    auto it = obj.find(name);
    if (it == obj.end()) continue;
    if (found) return Unexpected(fmt::format("字段 {} 重复（同时给出了 {} 和 {}）", found_name, found_name, name));
    found = &*it;
    found_name = name;
  }
  return found;
}

std::expected<std::string, std::string> text_field(const json& obj, std::initializer_list<const char*> names) {
  auto field = find_field(obj, names);
  if (!field) return Unexpected(field.error());
  if (!*field) return std::string();
  if (!(*field)->is_string())
    return Unexpected(fmt::format("字段 {} 应为字符串，实际是{}", *names.begin(), type_name(**field)));
  return (*field)->get<std::string>();
}

bool contains_ci(std::string_view haystack, std::string_view needle) {
  return detail::contains(detail::ascii_lower(detail::trim(haystack)), needle);
}

}  // namespace

std::expected<Envelope, std::string> read_envelope(const json& value) {
  if (!value.is_object()) return Unexpected(not_an_object("信封", value));
  Envelope env;
  auto kind = text_field(value, {"kind"});
  if (!kind) return Unexpected(kind.error());
  env.kind = std::move(*kind);
  if (auto v = value.find("v"); v != value.end()) {
    if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xFFFFFFFFull)
      return Unexpected(fmt::format("字段 v 应为 0 到 4294967295 之间的整数，实际是{}", v->dump()));
    env.v = static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  // A null data is as good as none.
  if (auto data = value.find("data"); data != value.end() && !data->is_null()) env.data = &*data;
  return env;
}

std::expected<std::optional<Hints>, std::string> read_hints(const json& value) {
  if (value.is_null()) return std::optional<Hints>();
  Hints hints;
  const json* tool_id = nullptr;
  if (value.is_array()) {
    if (value.size() > 1) return Unexpected(fmt::format("字段 hints 的数组最多一个元素，实际有 {} 个", value.size()));
    if (!value.empty()) tool_id = &value[0];
  } else if (value.is_object()) {
    auto field = find_field(value, {"toolId", "tool_id"});
    if (!field) return Unexpected(field.error());
    tool_id = *field;
  } else {
    return Unexpected(not_an_object("字段 hints ", value));
  }
  if (tool_id && !tool_id->is_null()) {
    if (!tool_id->is_string())
      return Unexpected(fmt::format("字段 toolId 应为字符串，实际是{}", type_name(*tool_id)));
    hints.tool_id = tool_id->get<std::string>();
  }
  return std::optional<Hints>(std::move(hints));
}

std::expected<ProviderProfile, std::string> read_provider_profile(const json& value) {
  if (!value.is_object()) return Unexpected(not_an_object("配置档案", value));
  ProviderProfile p;
  struct Text {
    std::string* out;
    std::initializer_list<const char*> names;
  };
  for (const Text& t : {Text{&p.name, {"name"}}, Text{&p.provider, {"provider"}},
                        Text{&p.base_url, {"baseURL", "baseUrl", "base_url"}},
                        Text{&p.api_key, {"apiKey", "api_key"}}, Text{&p.model, {"model"}},
                        Text{&p.tool_id, {"toolId", "tool_id"}}, Text{&p.auth_type, {"authType", "auth_type"}}}) {
    auto text = text_field(value, t.names);
    if (!text) return Unexpected(text.error());
    *t.out = std::move(*text);
  }
  if (auto h = value.find("hints"); h != value.end()) {
    auto hints = read_hints(*h);
    if (!hints) return Unexpected(hints.error());
    p.hints = std::move(*hints);
  }
  return p;
}

std::expected<BundleData, std::string> read_bundle_data(const json& value) {
  if (!value.is_object()) return Unexpected(not_an_object("打包数据", value));
  BundleData bundle;
  auto field = find_field(value, {"api_profiles", "profiles"});
  if (!field) return Unexpected(field.error());
  if (const json* list = *field) {
    if (!list->is_array())
      return Unexpected(fmt::format("字段 api_profiles 应为数组，实际是{}", type_name(*list)));
    for (const json& element : *list) bundle.api_profiles.push_back(&element);
  }
  return bundle;
}

ImportedProfile infer_profile_protocol(ProviderProfile profile) {
  std::string tool_id = profile.tool_id;
  if (profile.hints && profile.hints->tool_id && !detail::trim(*profile.hints->tool_id).empty())
    tool_id = *profile.hints->tool_id;

  ChatProtocol protocol = ChatProtocol::OpenAiCompatible;
  if (contains_ci(profile.provider, "anthropic") || contains_ci(profile.provider, "claude") ||
      detail::ascii_lower(detail::trim(profile.model)).starts_with("claude-") ||
      contains_ci(tool_id, "claude") || contains_ci(tool_id, "anthropic"))
    protocol = ChatProtocol::Anthropic;

  ImportedProfile out;
  out.name = std::string(detail::trim(profile.name));
  out.provider = std::string(detail::trim(profile.provider));
  out.base_url = std::string(detail::trim(profile.base_url));
  out.api_key = std::string(detail::trim(profile.api_key));
  out.model = std::string(detail::trim(profile.model));
  out.protocol = protocol;
  out.model_missing = out.model.empty();
  return out;
}

}  // namespace tessel
