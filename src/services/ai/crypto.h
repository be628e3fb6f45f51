// API keys at rest: AES-256-GCM under the master key, stored as the Base64 of
// nonce (12 bytes) || cipher text || tag (16 bytes), no associated data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/db.h"
#include "shared/aes_gcm.h"
#include "shared/error.h"

namespace scrivane::ai {

// Cipher text followed by the 16-byte tag. Refuses inputs above the GCM
// limit of 2^36 bytes.
Result<std::string> aes_gcm_seal(const Cipher& cipher, std::string_view nonce, std::string_view plain);
// Fails when the tag does not verify.
Result<std::string> aes_gcm_open(const Cipher& cipher, std::string_view nonce, std::string_view sealed);

// Standard alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);
// Strict: padding required, no white space; InvalidInput with the decoder's
// text.
Result<std::string> base64_decode(std::string_view text);

// The stored text of a key. Callers pass the key trimmed and never empty.
Result<std::string> encrypt_api_key(const Cipher& cipher, std::string_view plain);
// The plain key inside a stored text.
Result<std::string> decrypt_api_key(const Cipher& cipher, std::string_view stored);
// The provider's plain key; nothing when the row is missing or has no key.
Result<std::optional<std::string>> decrypt_provider_api_key(db::SharedDb& db, const Cipher& cipher,
                                                            std::int64_t provider_id);

}  // namespace scrivane::ai
