// The YAML reader of meta files and the work's meta data read from it.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/exports/io_records.h"
#include "shared/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)scrivane::yaml_to_json(text);
  (void)scrivane::exports::novel_meta_from_yaml_text(text);
  return 0;
}
