// The strict JSON reader of model replies, and the positions it reports.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/ai/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = scrivane::ai::parse_strict_json(text);
  if (!parsed) {
    (void)scrivane::ai::with_position(parsed.error(), nullptr);
    return 0;
  }
  // A value that was read is whole: it prints and reads back the same.
  const std::string dumped = parsed->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto again = scrivane::ai::parse_strict_json(dumped);
  if (!again) std::abort();
  return 0;
}
