/*
 * Encrypts and decrypts short strings with AES-256-GCM and draws random bytes, reporting failures
 * as Custom errors. A Cipher comes only from create, which checks the key; after that it holds
 * nothing but the key bytes. seal and open each set up their own OpenSSL context, so calls share
 * no changing state. The nonce is not part of seal's output, so the caller has to keep it for
 * open.
 */
#include "shared/aes_gcm.h"

#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace scrivane {
namespace {

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string openssl_error() {
  // ERR_get_error takes the oldest entry off this thread's queue, so a second call gives the next
  // error, not the same one.
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

// Copies 32 bytes without looking at the length; create has checked it before calling.
Cipher::Cipher(std::string_view key) { std::memcpy(key_.data(), key.data(), kKeySize); }

Result<Cipher> Cipher::create(std::string_view key) {
  if (key.size() != kKeySize) return fail(AppError::custom("invalid key length"));
  CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // A trial setup whose context is thrown away: it brings out a cipher OpenSSL cannot provide here
  // rather than at the first seal.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1)
    return fail(AppError::custom(openssl_error()));
  return Cipher(key);
}

// GCM requires a nonce never used before under the same key. Five bytes of plaintext give 21 bytes
// of output.
Result<std::string> Cipher::seal(std::string_view nonce, std::string_view plaintext) const {
  if (nonce.size() != kNonceSize) return fail(AppError::custom("invalid nonce length"));
  CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(plaintext.size() + kTagSize, '\0');
  int len = 0, total = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1)
    return fail(AppError::custom(openssl_error()));
  total = len;
  // The tag exists only after the final step, so it is fetched second and written straight behind
  // the ciphertext.
  if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + total + len) != 1)
    return fail(AppError::custom(openssl_error()));
  out.resize(static_cast<std::size_t>(total + len) + kTagSize);
  return out;
}

Result<std::string> Cipher::open(std::string_view nonce, std::string_view sealed) const {
  if (nonce.size() != kNonceSize || sealed.size() < kTagSize)
    return fail(AppError::custom("AES-GCM authentication failed"));
  // The tag is the last 16 bytes: a sealed string of 21 bytes holds 5 of ciphertext.
  std::size_t n = sealed.size() - kTagSize;
  CtxPtr ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(n, '\0');
  int len = 0, total = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::string tag(sealed.substr(n));
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
    return fail(AppError::custom("AES-GCM authentication failed"));
  total = len;
  // The final step compares the tag. Until it succeeds, the bytes in out are unverified and must
  // not leave this function.
  if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1)
    return fail(AppError::custom("AES-GCM authentication failed"));
  out.resize(static_cast<std::size_t>(total + len));
  return out;
}

Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return fail(AppError::custom(openssl_error()));
  return out;
}

}  // namespace scrivane
