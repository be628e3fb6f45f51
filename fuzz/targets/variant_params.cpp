// The reader of a film variant's parameters (sent by the page and by AI
// assistants, and read back from the stored row).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/film/variants/variant_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto checked = scrivane::film::validate_variant_params(text);
  if (!checked) {
    if (checked.error().kind() != scrivane::AppError::Kind::InvalidInput) std::abort();
    return 0;
  }
  // What was accepted can be stored, and the stored text is accepted again.
  auto stored = scrivane::film::stored_variant_params(text);
  if (!stored || !scrivane::film::validate_variant_params(*stored)) std::abort();
  if (checked->transition_secs < 0.1 || checked->transition_secs > 2) std::abort();
  return 0;
}
