/*
 * Shared helpers for talking to media services: a strict Base64 codec, typed access to members of
 * JSON replies, and the reading of response bodies into text or error words. The JSON readers
 * treat an absent or null member as nothing and throw BadMember for one of the wrong type, so a
 * reply reader can be written without checks of its own. Codec and body errors are returned as
 * values instead.
 */
#include "tessel/media/wire.h"

#include <array>

#include <fmt/format.h>

#include "tessel/detail/text.h"
#include "tessel/secret.h"

namespace tessel::detail {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time. The fill with -1 is needed because a zeroed table would
// make every foreign byte decode like 'A', whose value is 0.
constexpr std::array<std::int8_t, 256> decode_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = decode_table();
}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Each group of three bytes, also a partial last one, takes four characters: 4 bytes give (4 +
  // 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended and spilling into the
    // neighbouring bits.
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed at the top as in a full group: "M" gives "TQ==" and "Ma"
    // gives "TWE=".
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Accepts text with or without padding but no line breaks or spaces. For "TQ" the values 19 and 16
// make 1232 in 12 bits: the top eight are 77, 'M', and the last four are zero. "TR" leaves a 1
// there and is refused.
std::expected<std::string, std::string> base64_decode(std::string_view text) {
  std::size_t end = text.size();
  std::size_t padding = 0;
  // Takes off at most two signs; a third stays in the text and fails as a foreign character.
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  if (padding > 0 && (end + padding) % 4 != 0)
    return std::unexpected(fmt::format("填充位置不正确（长度 {}）", text.size()));
  // A single character over carries six bits, too few for a byte.
  if (end % 4 == 1) return std::unexpected(fmt::format("长度无效（{} 个有效字符）", end));
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const std::int8_t v = kDecode[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::unexpected(fmt::format("第 {} 个字节不是 Base64 字符", i));
    // Old bits run off the top of the accumulator harmlessly, as no more than the lowest 12 are in
    // use.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, as a canonical encoder writes them.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::unexpected(std::string("末尾有多余的非零位"));
  return out;
}

// An empty string is returned as a value, not as nothing; callers decide what it means.
std::optional<std::string> opt_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw BadMember{fmt::format("字段 {} 应为字符串，实际是 {}", key, it->type_name())};
  return it->get<std::string>();
}

std::optional<std::int64_t> opt_int(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) {
    // Checked before the conversion, since 9223372036854775808 would otherwise turn negative.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw BadMember{fmt::format("字段 {} 超出整数范围", key)};
    return it->get<std::int64_t>();
  }
  throw BadMember{fmt::format("字段 {} 应为整数，实际是 {}", key, it->type_name())};
}

// The pointer leads into the given document and is valid only while that lives unchanged.
const nlohmann::json* opt_object(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_object()) throw BadMember{fmt::format("字段 {} 应为对象，实际是 {}", key, it->type_name())};
  return &*it;
}

const nlohmann::json* opt_array(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_array()) throw BadMember{fmt::format("字段 {} 应为数组，实际是 {}", key, it->type_name())};
  return &*it;
}

const nlohmann::json& object_item(const nlohmann::json& array, std::size_t index) {
  const nlohmann::json& item = array.at(index);
  if (!item.is_object()) throw BadMember{fmt::format("数组第 {} 项应为对象，实际是 {}", index, item.type_name())};
  return item;
}

// A body that cannot be read becomes empty text, so the failed status itself can still be
// reported.
std::string failure_body(HttpResponse& response) {
  auto text = response.text();
  return text ? std::move(*text) : std::string();
}

std::string failure_body(HttpResponse& response, const HttpRequest& sent) {
  return mask_request_secrets(failure_body(response), sent);
}

std::expected<std::string, std::string> whole_body(HttpResponse& response) {
  auto bytes = response.bytes();
  if (!bytes) return std::unexpected(describe_http_failure(bytes.error()));
  return std::move(*bytes);
}

MediaResult<HttpClient> client_of(const HttpClientSlot& slot) {
  auto client = http_client_or_error(slot);
  if (!client) return std::unexpected(MediaError::message(std::move(client).error()));
  return *client;
}

std::string trim_slashes(std::string_view url) { return std::string(strip_trailing(url, '/')); }

}  // namespace tessel::detail
