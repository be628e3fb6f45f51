// The product import's reading of a table: encoding detection over the raw
// bytes (UTF-8, UTF-16 with a mark, GBK), the table reader, the column and
// value aliases, the selling-point cells and the drafts' checks.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/product_import/product_import.h"
#include "services/storyboard/import/import.h"

using namespace scrivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto decoded = storyboard::decode_import_text(bytes))
    (void)product_import::parse_products_text(decoded->text, decoded->label);
  // The pasted road takes the bytes as they are.
  (void)product_import::parse_products_text(bytes, std::nullopt);
  return 0;
}
