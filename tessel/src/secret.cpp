#include "tessel/secret.h"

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
    const std::string_view here = text.substr(i, secret.size());
    if (here.size() == secret.size() && (any_case ? same_folded(here, secret) : here == secret)) {
      out += "***";
      i += secret.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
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

}  // namespace tessel
