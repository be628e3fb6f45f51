// The argument reader: JSON from the page into typed values and records.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/compliance/records.h"
#include "services/exports/records.h"
#include "services/film/records.h"
#include "services/product/records.h"
#include "services/shots/records.h"
#include "services/works/records.h"
#include "shared/json_read.h"
#include "shared/json_depth.h"

namespace {

template <class T>
void read_as(const nlohmann::json& value) {
  // Unqualified: the readers of enums and tagged unions live beside their
  // records and are found by argument-dependent lookup.
  using scrivane::json_read::read;
  T out{};
  (void)read(value, out);
  std::vector<T> list;
  (void)read(value, list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The channels refuse deeper text before parsing; so does this entry.
  if (!scrivane::json_depth_within(text)) return 0;
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  using namespace scrivane;
  read_as<std::string>(value);
  read_as<std::int64_t>(value);
  read_as<Count>(value);
  read_as<Index>(value);
  read_as<double>(value);
  read_as<bool>(value);
  read_as<JsonValue>(value);
  read_as<std::optional<std::string>>(value);
  read_as<shots::ImportFormat>(value);
  read_as<compliance::ComplianceScope>(value);
  read_as<compliance::RewriteSource>(value);
  read_as<product::MaterialScope>(value);
  read_as<works::ProjectInput>(value);
  read_as<works::ChapterInput>(value);
  read_as<works::CharacterInput>(value);
  read_as<shots::StoryboardShotInput>(value);
  read_as<film::VariantParams>(value);
  read_as<exports::BatchImportRequest>(value);
  read_as<product::ProductInput>(value);
  (void)json_read::describe(value);
  return 0;
}
