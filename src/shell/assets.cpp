/*
 * Finds embedded front-end files by exact path and unpacks them from Brotli into memory.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace scrivane::shell {

const Asset* find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& a : embedded_assets())
    if (a.path == path) return &a;
  return nullptr;
}

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes out as the bytes written, so a shorter result is
  // refused too.
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size)
    return std::nullopt;
  return out;
}

}  // namespace scrivane::shell
