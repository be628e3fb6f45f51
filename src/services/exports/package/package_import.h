// A project package read back as a new work: the manifest under its size
// cap, the packaged products checked before anything is written, then every
// record under a new id with its references remapped and its media copied
// to imported_media/{work id}/.
//
// All or nothing for the bookshelf: the new work stays in the recycle bin
// while it fills and is shown only once every record is written; a failed
// import leaves it there without its products, ignores and media folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/db.h"
#include "services/product/records.h"
#include "services/zip/zip_container.h"
#include "shared/error.h"
#include "services/service_context.h"

namespace scrivane::exports {

inline constexpr std::uint64_t kManifestCap = 268435456;  // 256 MiB
inline constexpr std::size_t kMaxPackageProducts = 1000;
inline constexpr std::size_t kMaxPackagePoints = 100;

struct PackageImportResult {
  std::int64_t project_id = 0;
  std::string title;
  std::uint64_t chapters = 0, characters = 0, worldbuilding = 0, timeline = 0, shots = 0, media = 0;
  std::vector<std::string> warnings;  // left out of the JSON when empty
  nlohmann::ordered_json to_json() const;
};

struct MediaBudget {
  std::uint64_t seq = 0;        // files taken for extraction; the number in their names
  std::uint64_t extracted = 0;  // bytes written by successful extractions
  std::uint64_t failed = 0;     // taken files that could not be read or did not match their CRC
  std::uint64_t per_file_cap = 4294967296ull;
  std::uint64_t total_cap = 17179869184ull;
};

// 30 lines, then one line counting the rest.
class WarningCollector {
 public:
  void push(std::string text);
  void finish_into(std::vector<std::string>& out);

 private:
  std::vector<std::string> lines_;
  std::uint64_t dropped_ = 0;
};

struct PreparedProduct {
  std::int64_t package_id = 0;
  product::ProductInput input;
  std::vector<std::pair<std::int64_t, product::ProductPointInput>> points;
};

// "{n} 字节 ≈ {n / 2^20 with two decimals} MB".
std::string format_byte_size(std::uint64_t n);

std::optional<std::string> non_empty_trimmed(std::string_view text);

// InvalidInput when the live products plus `adding` pass 1000.
Result<void> check_product_capacity(db::SharedDb& db, std::size_t adding);

// One stored media path out of the package into imported_media/{work}/:
// the new media path, or none when the package does not carry the file or
// it cannot be read (then `warnings` says so). InvalidInput for a declared
// or actual size over the budget (the partial file is removed).
Result<std::optional<std::string>> extract_package_media(const zip::ZipReader& zip, std::string_view stored,
                                                         const std::filesystem::path& data_dir,
                                                         std::int64_t work_id, MediaBudget& budget,
                                                         std::vector<std::string>& warnings);

struct ProjectPackage;
// manifest.json of an open package, parsed under its cap; the InvalidInput
// messages of the import.
Result<ProjectPackage> read_package_manifest(const zip::ZipReader& zip);

// The whole import, its products written under the context's product lock.
Result<PackageImportResult> import_project_package_zip(const ServiceContext& ctx, std::string_view package_path);

// Tests only: called at named points of the import; an error there fails
// the import as a real failure would. Empty function: no fault.
void set_package_import_fault_for_tests(std::function<Result<void>(std::string_view point)> fault);
// Tests only: a smaller manifest cap, so that an oversized manifest is cheap
// to make; 0 restores the real one.
void set_manifest_cap_for_tests(std::uint64_t cap);

}  // namespace scrivane::exports
