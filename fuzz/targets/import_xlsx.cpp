// The .xlsx road of the storyboard import: the zip guards, the workbook and
// worksheet reading, and the mapper.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/storyboard/import/import.h"

using namespace scrivane::storyboard;
using namespace scrivane::shots;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_import_workbook(text, ImportParseRequest{});
  return 0;
}
