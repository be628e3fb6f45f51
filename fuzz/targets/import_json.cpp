// The lenient JSON road of the storyboard import: comment and trailing-comma
// blanking, then the reading of the shot array; refusals are expected.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/storyboard/import/import.h"

using namespace scrivane::storyboard;
using namespace scrivane::shots;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto relaxed = relax_json_text(text);
  try {
    ImportCollector c;
    c.unit = "项";
    parse_json_import(text, true, c);
  } catch (const ImportRefusal&) {
  }
  return 0;
}
