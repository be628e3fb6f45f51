/*
 * Turns a provider's API key into the text kept in the database and back. encrypt_api_key draws a
 * nonce, seals the key and encodes both together as Base64; decrypt_api_key undoes these steps in
 * reverse and also requires the result to be UTF-8. decrypt_provider_api_key puts the row lookup
 * in front of that. Nothing is remembered between calls, so both directions must be given a cipher
 * with the same master key.
 */
#include "services/ai/crypto.h"

#include <array>

#include <fmt/format.h>

namespace scrivane::ai {
namespace {

constexpr std::uint64_t kGcmMaxPlain = std::uint64_t{1} << 36;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet, built at compile time: 'A' gives 0 and '/' gives 63. Bytes outside the
// alphabet give -1, '=' included, so the element type must stay signed.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

// On failure bad_at is the offset where the broken sequence starts, not of the byte that broke it:
// for the bytes 61 C3 28 it is 1. On success bad_at is left untouched.
bool is_valid_utf8(std::string_view s, std::size_t& bad_at) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    // C0 and C1 are left out because they could only encode values below 0x80 a second time, so
    // two-byte forms need no overlong test further down.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else { bad_at = i; return false; }
    if (i + len > s.size()) { bad_at = i; return false; }
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { bad_at = i; return false; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      bad_at = i;
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

Result<std::string> aes_gcm_seal(const Cipher& cipher, std::string_view nonce, std::string_view plain) {
  if (plain.size() > kGcmMaxPlain) return fail(AppError::custom("plaintext exceeds the AES-GCM limit"));
  return cipher.seal(nonce, plain);
}

Result<std::string> aes_gcm_open(const Cipher& cipher, std::string_view nonce, std::string_view sealed) {
  return cipher.open(nonce, sealed);
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes fill the high end of the 24 bits and the rest stays zero: the single
  // byte 0x41 gives the values 16 and 16, then two padding signs, "QQ==".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // The loop below reads four symbols per step and relies on this check. Empty text passes and
  // decodes to nothing.
  if (text.size() % 4 != 0) return fail(AppError::invalid_input(fmt::format("Invalid input length {}.", text.size())));
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    const bool last = i + 4 == text.size();
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = i + k;
      const auto c = static_cast<unsigned char>(text[at]);
      // '=' counts as padding only in the trailing places counted by pad, where it shifts in six
      // zero bits to keep the group 24 bits wide. Elsewhere it falls through to the table and is
      // refused, as the first sign of "====" is.
      if (c == '=' && last && at >= text.size() - pad) {
        v <<= 6;
        continue;
      }
      const auto d = kDecode[c];
      if (d < 0) return fail(AppError::invalid_input(fmt::format("Invalid symbol {}, offset {}.", c, at)));
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // One padding sign leaves two bytes, two signs leave one. "QQ==" gives v = 0x410000 and so the
    // byte 0x41, while "QR==" leaves 0x1000 in the low 16 bits and is refused.
    const std::size_t keep = last ? 3 - pad : 3;
    // Bits under the padding must be zero, so that every text decodes from
    // exactly one encoding.
    if (last && pad > 0 && (v & ((1u << (8 * pad)) - 1)) != 0)
      return fail(AppError::invalid_input(fmt::format("Invalid last symbol {}, offset {}.",
                                                      static_cast<unsigned char>(text[text.size() - pad - 1]),
                                                      text.size() - pad - 1)));
    out += static_cast<char>((v >> 16) & 0xFF);
    if (keep >= 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (keep >= 3) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

Result<std::string> encrypt_api_key(const Cipher& cipher, std::string_view plain) {
  // GCM must not see the same nonce twice under one key, so each call draws a new one and stores
  // it in front of the sealed bytes. Equal keys therefore do not give equal stored texts.
  auto nonce = random_bytes(Cipher::kNonceSize);
  if (!nonce) return fail(AppError::custom(fmt::format("生成 nonce 失败: {}", nonce.error().display())));
  auto sealed = aes_gcm_seal(cipher, *nonce, plain);
  if (!sealed) return fail(AppError::custom(fmt::format("加密失败: {}", sealed.error().display())));
  return base64_encode(*nonce + *sealed);
}

Result<std::string> decrypt_api_key(const Cipher& cipher, std::string_view stored) {
  auto raw = base64_decode(stored);
  if (!raw) return fail(AppError::custom(fmt::format("base64 解码失败: {}", raw.error().text())));
  // Nonce and tag alone take 28 bytes; anything shorter was never written by
  // encrypt_api_key and is refused before the buffer is split.
  if (raw->size() < Cipher::kNonceSize + Cipher::kTagSize) return fail(AppError::custom("密文长度异常"));
  std::string_view all(*raw);
  auto plain = aes_gcm_open(cipher, all.substr(0, Cipher::kNonceSize), all.substr(Cipher::kNonceSize));
  if (!plain) return fail(AppError::custom(fmt::format("解密失败: {}", plain.error().display())));
  std::size_t bad_at = 0;
  if (!is_valid_utf8(*plain, bad_at))
    return fail(AppError::custom(
        fmt::format("明文非 UTF-8: invalid utf-8 sequence at byte {}", bad_at)));
  return std::move(*plain);
}

Result<std::optional<std::string>> decrypt_provider_api_key(db::SharedDb& db, const Cipher& cipher,
                                                            std::int64_t provider_id) {
  // The outer level tells whether the row exists, the inner one whether its column is set. Both
  // absences end as an empty optional, while a stored text that cannot be decrypted is an error.
  std::optional<std::optional<std::string>> stored;
  {
    // The block holds the lock for the query alone; decryption runs after its release.
    auto conn = TRY(db.lock());
    stored = TRY(conn->query_opt<std::optional<std::string>>(
        "SELECT api_key_enc FROM api_provider WHERE id = ?1",
        [](const db::Statement& row) { return row.read_opt_text(0); }, provider_id));
  }
  if (!stored || !*stored) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(decrypt_api_key(cipher, **stored)));
}

}  // namespace scrivane::ai
