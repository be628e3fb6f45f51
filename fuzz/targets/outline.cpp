// The outline parser of the outline-to-chapters import.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/works/chapter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)scrivane::works::parse_outline(text);
  return 0;
}
