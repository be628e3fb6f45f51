#include "tessel/secret.h"

#include "tessel/media/error.h"

#include <algorithm>

namespace tessel {
namespace {

constexpr std::size_t kAnyCaseChars = 8;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold(x) == fold(y);
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that the text at `at` stands for inside a JSON string, and how
// many characters of the text that is: "\u0073" is "s", "\/" is "/", a
// surrogate pair is one character; anything else is the byte itself.
std::size_t json_unit(std::string_view text, std::size_t at, std::string& bytes) {
  bytes.clear();
  if (text[at] != '\\' || at + 1 >= text.size()) {
    bytes.push_back(text[at]);
    return 1;
  }
  const auto code_at = [&](std::size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const int h = hex_value(text[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  switch (text[at + 1]) {
    case '"': case '\\': case '/': bytes.push_back(text[at + 1]); return 2;
    case 'b': bytes.push_back('\b'); return 2;
    case 'f': bytes.push_back('\f'); return 2;
    case 'n': bytes.push_back('\n'); return 2;
    case 'r': bytes.push_back('\r'); return 2;
    case 't': bytes.push_back('\t'); return 2;
    default: break;
  }
  long code = code_at(at);
  if (code < 0) {
    bytes.push_back(text[at]);
    return 1;
  }
  std::size_t used = 6;
  if (code >= 0xD800 && code <= 0xDBFF) {
    const long low = code_at(at + 6);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      used = 12;
    }
  }
  const auto c = static_cast<unsigned long>(code);
  if (c < 0x80) {
    bytes.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return used;
}

// The length of the text at `at` that spells `secret`, each character
// written plainly or as a JSON escape; 0 when it does not.
std::size_t secret_at(std::string_view text, std::size_t at, std::string_view secret, bool any_case) {
  std::string unit;
  std::size_t i = at, k = 0;
  while (k < secret.size()) {
    if (i >= text.size()) return 0;
    const std::size_t used = json_unit(text, i, unit);
    if (unit.size() > secret.size() - k) return 0;
    const std::string_view want = secret.substr(k, unit.size());
    if (any_case ? !same_folded(unit, want) : unit != want) return 0;
    i += used;
    k += unit.size();
  }
  return i - at;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string mask_secret(std::string_view text, std::string_view secret) {
  if (secret.empty() || text.size() < secret.size()) return std::string(text);
  const bool any_case = secret.size() >= kAnyCaseChars;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t used = secret_at(text, i, secret, any_case)) {
      out += "***";
      i += used;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string mask_key(std::string_view text, std::string_view key) {
  return key.size() >= kAnyCaseChars ? mask_secret(text, key) : std::string(text);
}

std::string mask_request_secrets(std::string_view text, const HttpRequest& sent) {
  std::string out(text);
  for (const auto& [name, value] : sent.headers) {
    std::string secret;
    if (same_folded(name, "authorization")) {
      // "Bearer {key}", or "Bearer;{key}" as one speech service wants it.
      std::string_view v = value;
      if (v.size() > 6 && same_folded(v.substr(0, 6), "bearer")) v.remove_prefix(7);
      secret = trimmed(v);
    } else if (same_folded(name, "x-api-key")) {
      secret = trimmed(value);
    }
    if (secret.size() >= kAnyCaseChars) out = mask_secret(out, secret);
  }
  return out;
}

MediaError without_secret(MediaError error, std::string_view secret) {
  std::string text = mask_key(error.text(), secret);
  if (text == error.text()) return error;
  return error.is_invalid_input() ? MediaError::invalid_input(std::move(text)) : MediaError::message(std::move(text));
}

}  // namespace tessel
