// The pieces of the endpoint that need no server: the token and the file.
#include <nlohmann/json.hpp>

#include "shared/aes_gcm.h"
#include "services/mcp_host/endpoint.h"

namespace scrivane::mcp_host {

Result<std::string> make_token_text() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string bytes = TRY(random_bytes(32));
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // At most 4 bits are left over from the previous byte, so 12 are pending at most; older bits
    // shifted out of `acc` were already written.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 63]);
    }
  }
  // 32 bytes are 256 bits: 42 full characters and 4 bits over, which two zero bits fill up to the
  // 43rd.
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  return out;
}

std::string endpoint_file_text(std::string_view token, std::string_view url) {
  nlohmann::ordered_json doc;
  doc["token"] = std::string(token);
  doc["url"] = std::string(url);
  return doc.dump(2);
}

}  // namespace scrivane::mcp_host
