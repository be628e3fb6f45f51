// AES-256-GCM under one 32-byte key (the master key of stored API keys).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/error.h"

namespace scrivane {

class Cipher {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;

  // Checks that the key sets up an AES-256-GCM context.
  static Result<Cipher> create(std::string_view key);

  // Ciphertext followed by the 16-byte tag.
  Result<std::string> seal(std::string_view nonce, std::string_view plaintext) const;
  // Fails when the tag does not match (wrong key or altered data).
  Result<std::string> open(std::string_view nonce, std::string_view sealed) const;

 private:
  explicit Cipher(std::string_view key);
  std::array<unsigned char, kKeySize> key_{};
};

// Bytes from the operating system's cryptographic random source.
Result<std::string> random_bytes(std::size_t n);

}  // namespace scrivane
