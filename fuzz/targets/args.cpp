// The argument reader: JSON from the page into typed values and records.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/args.h"
#include "shared/json_depth.h"

namespace {

template <class T>
void read_as(const nlohmann::json& value) {
  T out{};
  (void)scrivane::args::read(value, out);
  std::vector<T> list;
  (void)scrivane::args::read(value, list);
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
  read_as<ImportFormat>(value);
  read_as<ComplianceScope>(value);
  read_as<RewriteSource>(value);
  read_as<MaterialScope>(value);
  read_as<ProjectInput>(value);
  read_as<ChapterInput>(value);
  read_as<CharacterInput>(value);
  read_as<StoryboardShotInput>(value);
  read_as<VariantParams>(value);
  read_as<BatchImportRequest>(value);
  read_as<ProductInput>(value);
  (void)args::describe(value);
  return 0;
}
