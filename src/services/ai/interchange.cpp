/*
 * Reads tessel documents into providers and writes a stored chat provider out as one.
 * import_tessel_profiles does the parsing without touching the database: envelope first, then one
 * profile or a list, each mapped by to_share_provider. import_provider_bundle runs it before
 * taking the lock, then inserts the results in one transaction and reads the new rows back. Export
 * goes the other way, with the key decrypted through crypto.h.
 */
#include "services/ai/interchange.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "services/ai/crypto.h"
#include "shared/json_depth.h"
#include "shared/text.h"
#include "shared/utf8.h"
#include "tessel/profile.h"

namespace scrivane::ai {
namespace {

using nlohmann::json;

constexpr std::string_view kSingleKind = "tessel";
constexpr std::string_view kBundleKind = "tessel.bundle";
constexpr std::string_view kImportedName = "导入的供应商";
// What an Anthropic profile without a model gets.
constexpr std::string_view kDefaultAnthropicModel = "claude-opus-4-8";

AppError not_json(std::string_view message) {
  return AppError::invalid_input(fmt::format("不是合法的 JSON：{}", message));
}

std::string reader_message(const json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return utf8_lossy(text::cut_json_error_echo(what));
}

// Ignores case and outer white space: " OAuth " counts too.
bool is_oauth(std::string_view auth_type) { return text::ascii_lower(text::trim_whitespace(auth_type)) == "oauth"; }

// The protocol is inferred first because the default model and the extra field depend on it. A
// profile of another protocol without a model keeps the empty model, and an empty key leaves
// api_key at its default instead of storing an empty text.
ShareProvider to_share_provider(tessel::ProviderProfile profile) {
  tessel::ImportedProfile p = tessel::infer_profile_protocol(std::move(profile));
  const bool anthropic = p.protocol == tessel::ChatProtocol::Anthropic;
  ShareProvider out;
  out.name = p.name.empty() ? std::string(kImportedName) : p.name;
  out.endpoint = p.base_url;
  out.model = p.model.empty() && anthropic ? std::string(kDefaultAnthropicModel) : p.model;
  out.kind = "chat";
  out.extra = anthropic ? R"({"protocol":"anthropic"})" : "{}";
  if (!p.api_key.empty()) out.api_key = p.api_key;
  return out;
}

}  // namespace

Result<TesselImport> import_tessel_profiles(std::string_view text) {
  const std::string_view trimmed = text::trim_whitespace(text);
  if (trimmed.empty()) return fail(AppError::invalid_input("内容为空"));

  // Depth is measured on the raw text, before the parser builds a tree from it.
  if (!json_depth_within(trimmed)) return fail(not_json(kJsonTooDeepMessage));
  json doc;
  try {
    doc = json::parse(trimmed);
  } catch (const json::exception& e) {
    return fail(not_json(reader_message(e)));
  }
  if (!doc.is_object()) return fail(not_json("顶层必须是 JSON 对象"));

  auto envelope = tessel::read_envelope(doc);
  if (!envelope) return fail(not_json(envelope.error()));
  // The version decides before the kind: a newer format may name new kinds.
  if (envelope->v >= 2)
    return fail(AppError::invalid_input(
        fmt::format("协议版本 v{} 高于当前支持的 v{}", envelope->v, tessel::kInterchangeVersion)));
  if (envelope->kind != kSingleKind && envelope->kind != kBundleKind)
    return fail(AppError::invalid_input(fmt::format("这段内容不是 tessel（kind = {}）", envelope->kind)));
  if (!envelope->data) return fail(AppError::invalid_input("缺少 data 对象"));

  TesselImport out;
  if (envelope->kind == kSingleKind) {
    // A single profile is taken whatever its authType: the user chose it.
    auto profile = tessel::read_provider_profile(*envelope->data);
    if (!profile) return fail(not_json(profile.error()));
    out.providers.push_back(to_share_provider(std::move(*profile)));
    return out;
  }

  out.bundle = true;
  auto bundle = tessel::read_bundle_data(*envelope->data);
  if (!bundle) return fail(not_json(bundle.error()));
  for (const json* element : bundle->api_profiles) {
    // Elements that are not objects are passed over without being counted, but an object that
    // cannot be read fails the whole import. A list of a number, an OAuth profile and a readable
    // key profile gives one provider and skipped = 1.
    if (!element->is_object()) continue;
    auto profile = tessel::read_provider_profile(*element);
    if (!profile) return fail(not_json(profile.error()));
    // A device-bound login cannot be carried to another installation.
    if (is_oauth(profile->auth_type)) {
      ++out.skipped;
      continue;
    }
    out.providers.push_back(to_share_provider(std::move(*profile)));
  }
  // Keeps the rule that a successful import holds at least one provider. A bundle of two OAuth
  // profiles ends here with 2 in the message, an empty list with 0.
  if (out.providers.empty())
    return fail(AppError::invalid_input(
        fmt::format("打包里没有可导入的配置（跳过 {} 条设备绑定的 OAuth 档案）", out.skipped)));
  return out;
}

Result<std::vector<ApiProvider>> import_provider_bundle(db::SharedDb& db, const Cipher& cipher,
                                                        std::string_view share) {
  auto imported = TRY(import_tessel_profiles(share));
  // The whole bundle or nothing: a retry after a crash halfway would add
  // the first providers a second time.
  std::vector<std::int64_t> ids;
  {
    auto conn = TRY(db.lock());
    // tx is declared after conn and so is destroyed before it, while the connection is still held.
    // A failed insert returns before the commit below.
    auto tx = TRY(db::Transaction::begin(*conn));
    for (auto& p : imported.providers) {
      ApiProviderInput input;
      input.name = p.name;
      input.endpoint = p.endpoint;
      input.model = p.model;
      input.kind = p.kind;
      input.extra = p.extra;
      input.api_key = p.api_key;
      ids.push_back(TRY(insert_api_provider(*conn, cipher, input)));
    }
    TRY(tx.commit());
  }
  std::vector<ApiProvider> created;
  // Runs after the block has given up the connection, since load_api_provider_by_id takes the
  // shared database itself. The result keeps the document's order.
  for (const auto id : ids) created.push_back(TRY(load_api_provider_by_id(db, id)));
  return created;
}

Result<std::string> export_provider_tessel(db::SharedDb& db, const Cipher& cipher, std::int64_t id) {
  // The stored extra and endpoint decide the protocol written below; whatever is not Anthropic is
  // written as "openai".
  const auto provider = TRY(load_api_provider_by_id(db, id));
  const auto key = TRY(decrypt_provider_api_key(db, cipher, id));
  if (provider.kind != "chat")
    return fail(AppError::invalid_input("tessel 只能表达对话供应商；生图 / 视频 / 配音请用 Scrivane 分享串"));
  // Sorted keys, as other tools write them.
  json doc = {
      {"kind", kSingleKind},
      {"v", tessel::kInterchangeVersion},
      {"data",
       {{"apiKey", key.value_or("")},
        {"baseURL", provider.endpoint},
        {"model", provider.model},
        {"name", provider.name},
        {"provider", is_anthropic_provider(provider.extra, provider.endpoint) ? "anthropic" : "openai"}}},
  };
  // dump throws when a string is not valid UTF-8, which a stored name or model could cause; the
  // exception becomes an ordinary error here.
  try {
    return doc.dump(2);
  } catch (const json::exception& e) {
    return fail(AppError::json(reader_message(e)));
  }
}

}  // namespace scrivane::ai
