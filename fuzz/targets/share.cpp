// Provider share strings and the interchange documents pasted in their place.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/ai/interchange.h"
#include "services/ai/share.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivane::ai;
  if (size < 1) return 0;
  // Byte 0 chooses a passphrase; the rest is the pasted text, also behind
  // the share prefix so that the envelope reader is reached.
  const std::optional<std::string> passphrase =
      data[0] & 1 ? std::optional<std::string>("口令") : std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)decode_provider_share(text, passphrase);
  (void)preview_provider_share(text);
  (void)import_tessel_profiles(text);
  (void)decode_provider_share(std::string(kSharePrefix) + std::string(text), passphrase);
  return 0;
}
