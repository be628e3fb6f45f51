// What a package may bring, checked before a row is written: the manifest
// under its size cap, the packaged products and their points (each card as
// the product library would take it), the room left in the product
// library, and the caps that the media are taken out under.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/db.h"
#include "services/product/records.h"
#include "services/zip/zip_container.h"
#include "shared/error.h"

namespace scrivane::exports {

struct ProjectPackage;

inline constexpr std::uint64_t kManifestCap = 268435456;  // 256 MiB
inline constexpr std::size_t kMaxPackageProducts = 1000;
inline constexpr std::size_t kMaxPackagePoints = 100;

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

// manifest.json of an open package, parsed under its cap; the InvalidInput
// messages of the import.
Result<ProjectPackage> read_package_manifest(const zip::ZipReader& zip);

// The packaged products and points normalised and checked as the product
// library checks its own; InvalidInput past the caps, for a repeated id or
// for a card the library would refuse. Unknown kinds and risk levels are
// taken as the defaults with a warning.
Result<std::vector<PreparedProduct>> prepare_products(const ProjectPackage& p, WarningCollector& warnings);

// InvalidInput when the live products plus `adding` pass 1000.
Result<void> check_product_capacity(db::SharedDb& db, std::size_t adding);

// Tests only: a smaller manifest cap, so that an oversized manifest is cheap
// to make; 0 restores the real one.
void set_manifest_cap_for_tests(std::uint64_t cap);

}  // namespace scrivane::exports
