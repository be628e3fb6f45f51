/*
 * Turns a stored provider into a pasteable share string and back into a stored provider. Export
 * writes the provider as JSON, seals it when there is a passphrase, wraps it in an envelope and
 * puts the Base64 of that behind the prefix; decoding takes the same steps backwards. Both imports
 * build on the decoder and differ in how far the page's edits replace the shared values. Two
 * ciphers are in play: the one callers pass in serves the key in the database, while a sealed
 * share gets its own from the passphrase, so another installation can open it.
 */
#include "services/ai/share.h"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "shared/json_read.h"
#include "services/ai/crypto.h"
#include "services/ai/interchange.h"
#include "shared/json_depth.h"
#include "shared/text.h"
#include "shared/record_json.h"

namespace scrivane::ai {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kFormat = "scrivane-provider";
constexpr std::string_view kEncNone = "none";
constexpr std::string_view kEncPassword = "pw-aes-gcm";
constexpr std::size_t kSaltSize = 16;
constexpr std::string_view kImportedName = "导入的供应商";
constexpr std::string_view kKeyLeftOutNotice =
    "未设置分享口令，分享串不含 API Key；对方导入后需自行填写 Key。如需连同 Key 一起分享，请设置分享口令。";

// The outer layer of a share string. Salt and nonce are optional on reading because an unencrypted
// envelope is written without them; a missing one of the other four makes the whole string
// unreadable.
struct ShareEnvelope {
  SCRIVANE_RECORD(ShareEnvelope);
  std::string format;
  Count version = 0;
  std::string enc;
  std::string salt, nonce;  // absent: empty
  std::string data;
  template <class V> void visit(V& v) {
    v.req("format", format); v.req("version", version); v.req("enc", enc); v.def("salt", salt);
    v.def("nonce", nonce); v.req("data", data);
  }
};

AppError bad(std::string text) { return AppError::invalid_input(std::move(text)); }

bool has_non_space(std::string_view s) { return !text::trim_whitespace(s).empty(); }

std::string trimmed(std::string_view s) { return std::string(text::trim_whitespace(s)); }

// A record from JSON bytes; nothing when they are not JSON or not the record.
template <class T>
std::optional<T> read_json_record(std::string_view bytes) {
  // Checked on the raw bytes, before the parser builds anything from text that a stranger may have
  // written.
  if (!json_depth_within(bytes)) return std::nullopt;
  json value;
  try {
    value = json::parse(bytes);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  T out;
  // The reader answers something only when a field does not fit, so a result here means failure.
  if (json_read::read(value, out)) return std::nullopt;
  return out;
}

// Undoes the payload step of the export according to the envelope's enc: plain Base64, or Base64
// of salt, nonce and ciphertext followed by decryption. Both ways end in the same provider JSON,
// which is parsed once at the bottom. An enc it does not know is refused by name.
Result<ShareProvider> open_payload(const ShareEnvelope& env, const std::optional<std::string>& passphrase) {
  std::string payload;
  if (env.enc == kEncNone) {
    auto data = base64_decode(env.data);
    if (!data) return fail(bad("分享串损坏（数据解码失败）"));
    payload = std::move(*data);
  } else if (env.enc == kEncPassword) {
    // The preview and the import with edits pass no passphrase, so a sealed string stops here for
    // them.
    if (!passphrase || passphrase->empty()) return fail(bad("该分享串已加密，请输入分享口令"));
    auto salt = base64_decode(env.salt);
    if (!salt) return fail(bad("分享串损坏（salt 解码失败）"));
    auto nonce = base64_decode(env.nonce);
    if (!nonce) return fail(bad("分享串损坏（nonce 解码失败）"));
    auto sealed = base64_decode(env.data);
    if (!sealed) return fail(bad("分享串损坏（密文解码失败）"));
    // The nonce comes from the pasted text, so its length is checked before it reaches the cipher.
    if (nonce->size() != Cipher::kNonceSize)
      return fail(bad(fmt::format("分享串损坏（nonce 应为 {} 字节）", Cipher::kNonceSize)));
    auto cipher = Cipher::create(derive_share_key(*passphrase, *salt));
    if (!cipher) return fail(bad("口令错误或分享串已损坏"));
    auto plain = aes_gcm_open(*cipher, *nonce, *sealed);
    // GCM's tag check fails alike for a wrong passphrase and for altered data, so the message has
    // to name both.
    if (!plain) return fail(bad("口令错误或分享串已损坏"));
    payload = std::move(*plain);
  } else {
    return fail(bad(fmt::format("不支持的分享加密方式: {}", env.enc)));
  }
  auto provider = read_json_record<ShareProvider>(payload);
  if (!provider) return fail(bad("分享内容解析失败"));
  return std::move(*provider);
}

// The JSON library throws when a string is not valid UTF-8. The exception is turned into the flag
// and its text here, so that each caller can put its own message in front; failed is only ever
// set, never cleared.
std::string dump_or_fail(const ordered_json& value, bool& failed, std::string& why) {
  try {
    return value.dump();
  } catch (const json::exception& e) {
    failed = true;
    why = e.what();
    return {};
  }
}

// Reads the row back after the insert, so the page gets what was stored and not an echo of the
// input.
Result<ApiProvider> insert_and_load(db::SharedDb& db, const Cipher& cipher, const ApiProviderInput& input) {
  const auto id = TRY(insert_api_provider(db, cipher, input));
  return load_api_provider_by_id(db, id);
}

}  // namespace

ordered_json ShareProvider::to_json() const { return record_json::write(*this); }

ordered_json ShareExport::to_json() const { return record_json::write(*this); }

ordered_json SharePreview::to_json() const { return record_json::write(*this); }

// One digest buffer is both input and output: a round feeds the previous digest in before the
// final call overwrites it. With the first round that makes 200001 digests. The result is the 32
// raw bytes, not hex, which is the length an AES-256 key needs.
std::string derive_share_key(std::string_view passphrase, std::string_view salt) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const EVP_MD* sha256 = EVP_sha256();
  unsigned char digest[32];
  unsigned int len = 0;
  auto round = [&](bool with_previous) {
    // Initialising again resets the context, so a single one serves all rounds.
    EVP_DigestInit_ex(ctx.get(), sha256, nullptr);
    if (with_previous) EVP_DigestUpdate(ctx.get(), digest, sizeof digest);
    EVP_DigestUpdate(ctx.get(), salt.data(), salt.size());
    EVP_DigestUpdate(ctx.get(), passphrase.data(), passphrase.size());
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
  };
  round(false);
  for (std::uint32_t i = 0; i < kShareKeyRounds; ++i) round(true);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

Result<ShareExport> export_provider_config(db::SharedDb& db, const Cipher& cipher, std::int64_t id,
                                           const std::optional<std::string>& passphrase) {
  const auto provider = TRY(load_api_provider_by_id(db, id));
  // Decrypted even when no passphrase is given, because the notice below depends on whether a key
  // exists. A key that cannot be decrypted therefore fails the export in both cases.
  const auto key = TRY(decrypt_provider_api_key(db, cipher, id));
  const bool sealed = passphrase && !passphrase->empty();

  // The key goes only into a sealed payload: Base64 alone would hand it to
  // anyone who sees the string.
  ShareProvider payload{provider.name, provider.endpoint, provider.model, provider.kind, provider.extra,
                        sealed ? key : std::nullopt};
  bool failed = false;
  std::string why;
  const std::string payload_json = dump_or_fail(payload.to_json(), failed, why);
  if (failed) return fail(AppError::custom(fmt::format("序列化分享内容失败: {}", why)));

  ordered_json envelope{{"format", kFormat}, {"version", 1}};
  if (sealed) {
    // A new salt for each export gives the same passphrase a different key each time. Salt and
    // nonce are not secret and travel in the envelope, since the receiver needs both to open the
    // data.
    auto salt = random_bytes(kSaltSize);
    if (!salt) return fail(AppError::custom(fmt::format("生成 salt 失败: {}", salt.error().display())));
    auto nonce = random_bytes(Cipher::kNonceSize);
    if (!nonce) return fail(AppError::custom(fmt::format("生成 nonce 失败: {}", nonce.error().display())));
    auto share_cipher = Cipher::create(derive_share_key(*passphrase, *salt));
    if (!share_cipher) return fail(AppError::custom(fmt::format("加密失败: {}", share_cipher.error().display())));
    auto data = aes_gcm_seal(*share_cipher, *nonce, payload_json);
    if (!data) return fail(AppError::custom(fmt::format("加密失败: {}", data.error().display())));
    envelope["enc"] = kEncPassword;
    envelope["salt"] = base64_encode(*salt);
    envelope["nonce"] = base64_encode(*nonce);
    envelope["data"] = base64_encode(*data);
  } else {
    envelope["enc"] = kEncNone;
    envelope["data"] = base64_encode(payload_json);
  }
  const std::string envelope_json = dump_or_fail(envelope, failed, why);
  if (failed) return fail(AppError::custom(fmt::format("序列化信封失败: {}", why)));

  ShareExport out;
  out.share = std::string(kSharePrefix) + base64_encode(envelope_json);
  // With a passphrase and a stored key this is true and there is no notice; with a key but no
  // passphrase it is false and the notice explains why; without a stored key it is false and
  // nothing needs explaining.
  out.key_included = sealed && key.has_value();
  if (!sealed && key) out.notice = std::string(kKeyLeftOutNotice);
  return out;
}

// The prefix alone decides the format. Text without it must start with "{" to be tried as an
// interchange document, of which only the first provider is taken; the passphrase plays no part
// there.
Result<ShareProvider> decode_provider_share(std::string_view text, const std::optional<std::string>& passphrase) {
  const std::string_view s = text::trim_whitespace(text);
  if (!s.starts_with(kSharePrefix)) {
    if (!s.starts_with('{')) return fail(bad("不是有效的分享串（既非 Scrivane 串，也非 tessel 互通格式）"));
    auto imported = TRY(import_tessel_profiles(s));
    if (imported.providers.empty()) return fail(bad("分享串里没有可导入的配置"));
    return std::move(imported.providers.front());
  }
  // Trimmed a second time, so a blank or line break between the prefix and the Base64 does no
  // harm.
  auto bytes = base64_decode(text::trim_whitespace(s.substr(kSharePrefix.size())));
  if (!bytes) return fail(bad("分享串损坏（base64 解码失败）"));
  auto envelope = read_json_record<ShareEnvelope>(*bytes);
  if (!envelope) return fail(bad("分享串损坏（信封解析失败）"));
  if (envelope->format != kFormat) return fail(bad("分享串格式不匹配"));
  return open_payload(*envelope, passphrase);
}

Result<SharePreview> preview_provider_share(std::string_view text) {
  const std::string_view s = text::trim_whitespace(text);
  SharePreview out;
  ShareProvider shown;
  if (s.starts_with(kSharePrefix)) {
    shown = TRY(decode_provider_share(s));
    out.format = "scrivane";
    out.bundle_names = {shown.name};
  } else {
    // Calls the interchange reader directly instead of the decoder, which would drop all but the
    // first provider: the preview lists every name of a bundle, while the detail fields show the
    // first one, the one an import would take.
    auto imported = TRY(import_tessel_profiles(s));
    if (imported.providers.empty()) return fail(bad("分享串里没有可导入的配置"));
    shown = imported.providers.front();
    out.format = "tessel";
    out.bundle = imported.bundle;
    for (const auto& p : imported.providers) out.bundle_names.push_back(p.name);
    out.skipped = imported.skipped;
  }
  out.name = shown.name;
  out.endpoint = shown.endpoint;
  out.model = shown.model;
  out.kind = shown.kind;
  // A key made only of whitespace is shown as no key.
  out.has_key = shown.api_key && has_non_space(*shown.api_key);
  out.protocol = is_anthropic_provider(shown.extra, shown.endpoint) ? "anthropic" : "openai";
  return out;
}

Result<ApiProvider> import_provider_config(db::SharedDb& db, const Cipher& cipher, std::string_view share,
                                           const std::optional<std::string>& passphrase) {
  auto p = TRY(decode_provider_share(share, passphrase));
  ApiProviderInput input;
  input.name = std::move(p.name);
  input.endpoint = std::move(p.endpoint);
  input.model = std::move(p.model);
  input.kind = has_non_space(p.kind) ? p.kind : std::string("chat");
  input.extra = has_non_space(p.extra) ? p.extra : std::string("{}");
  input.api_key = std::move(p.api_key);
  return insert_and_load(db, cipher, input);
}

Result<ApiProvider> import_provider_share(db::SharedDb& db, const Cipher& cipher, std::string_view share,
                                          std::string_view name, std::string_view endpoint, std::string_view model,
                                          std::string_view protocol) {
  auto p = TRY(decode_provider_share(share));
  ApiProviderInput input;
  std::string kind = trimmed(p.kind);
  if (kind.empty()) kind = "chat";

  input.name = trimmed(name);
  if (input.name.empty()) input.name = trimmed(p.name);
  // The name falls back in three steps: the page's, the shared one, then a fixed label, so a row
  // is not stored with a blank name.
  if (input.name.empty()) input.name = std::string(kImportedName);
  input.endpoint = trimmed(endpoint);
  if (input.endpoint.empty()) input.endpoint = trimmed(p.endpoint);
  // No fallback here, unlike name and endpoint: a model the user cleared stays empty.
  input.model = trimmed(model);

  if (kind == "chat") {
    // The shared extra is JSON inside a text, so the share's own depth check
    // did not see it; it is written out again below.
    const std::string_view extra_text = text::trim_whitespace(p.extra);
    // Without exceptions a failed parse gives a discarded value, which is not an object. Empty
    // text, broken JSON, "[1]" and too deeply nested text therefore all end up as {} and do not
    // fail the import.
    json extra = json_depth_within(extra_text) ? json::parse(extra_text, nullptr, /*allow_exceptions=*/false)
                                               : json::object();
    if (!extra.is_object()) extra = json::object();
    // Only this member is touched. Shared {"a":1,"protocol":"anthropic"} becomes {"a":1} when the
    // page chose another protocol, and keeps the member when it chose Anthropic.
    if (parse_protocol_name(protocol) == tessel::ChatProtocol::Anthropic) extra["protocol"] = "anthropic";
    else extra.erase("protocol");
    try {
      input.extra = extra.dump();
    } catch (const json::exception& e) {
      return fail(AppError::json(e.what()));
    }
  } else {
    // For other kinds the extra text is stored as it came, without being parsed, and the protocol
    // argument has no effect.
    input.extra = has_non_space(p.extra) ? p.extra : std::string("{}");
  }
  input.kind = std::move(kind);
  input.api_key = std::move(p.api_key);
  return insert_and_load(db, cipher, input);
}

}  // namespace scrivane::ai
