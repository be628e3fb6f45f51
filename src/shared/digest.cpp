/*
 * Computes SHA-256 digests as 64 hex digits, in one call for bytes in memory and in 64 KiB pieces
 * for files.
 */
#include "shared/digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

namespace scrivane {
namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned i = 0; i < n; ++i) {
    // High half first: the byte 0xAF gives "af".
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return hex(d, n);
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  std::error_code ec;
  // On Linux a directory can be opened as a stream and fails only when read, so it is turned away
  // first.
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) return std::nullopt;
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually falls short and sets the fail bit, yet its gcount bytes still belong
    // to the digest.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &n);
  return hex(d, n);
}

}  // namespace scrivane
