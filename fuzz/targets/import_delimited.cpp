// CSV and TSV tables of the storyboard import: the column guard, the record
// reader and the header mapper.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/storyboard/import/import.h"

using namespace scrivane::storyboard;
using namespace scrivane::shots;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto [rows, cut] = read_delimited_rows(text);
    ImportCollector c;
    c.unit = "行";
    map_table_rows(std::move(rows), ImportParseRequest{}, c);
  } catch (const ImportRefusal&) {
  }
  return 0;
}
