// A package's media taken out into imported_media/{work}/: each entry read
// once through its codec and CRC straight into its file. A picture is held
// in memory on its way, so that the picture check reads no file back.
//
// The pictures known before the rows are written (the cover, the portraits,
// the shots' pictures) are taken out and checked by a PictureTaker on
// worker threads while the importer writes the rows; it settles them in the
// importer's order, so numbers, warnings and budgets come out as in a
// serial import.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/exports/package/package_budget.h"
#include "services/zip/zip_container.h"
#include "shared/error.h"

namespace scrivane::exports {

// An entry whose declared size passed the caps: its number is taken and its
// file named.
struct PlannedMedia {
  const zip::ZipEntry* entry = nullptr;
  std::string stored;
  std::string rel;          // imported_media/{work}/{number}_{name}
  std::uint64_t limit = 0;  // where reading stops
  // The import's error when the entry inflates past a cap smaller than its
  // declared size; none when the declared size is the stop.
  std::optional<std::string> overrun;
};

// What taking one entry out came to.
struct TakenMedia {
  std::optional<std::string> rel;  // none: left out
  std::uint64_t bytes = 0;         // written, when taken
  std::optional<std::string> warning;
  bool failed = false;  // counted in MediaBudget::failed
};

// The caps on the declared size, and the entry's number taken from the
// budget: none when the package does not carry a readable entry of that
// name, InvalidInput past a cap.
Result<std::optional<PlannedMedia>> plan_package_media(const zip::ZipReader& zip, std::string_view stored,
                                                       std::int64_t work_id, MediaBudget& budget);

// The entry written to its file. InvalidInput when it inflates past a cap
// smaller than its declared size (the partial file is removed).
Result<TakenMedia> take_package_media(const zip::ZipReader& zip, const PlannedMedia& planned,
                                      const std::filesystem::path& data_dir);

// The same for a picture, which must also pass the picture check of the
// user's own pictures; a refused one leaves no file.
Result<TakenMedia> take_package_picture(const zip::ZipReader& zip, const PlannedMedia& planned,
                                        const std::filesystem::path& data_dir);

// One stored media path out of the package into imported_media/{work}/:
// the new media path, or none when the package does not carry the file or
// it cannot be read (then `warnings` says so). InvalidInput for a declared
// or actual size over the budget (the partial file is removed).
Result<std::optional<std::string>> extract_package_media(const zip::ZipReader& zip, std::string_view stored,
                                                         const std::filesystem::path& data_dir,
                                                         std::int64_t work_id, MediaBudget& budget,
                                                         std::vector<std::string>& warnings);

// The warning of a medium that was read but not taken.
std::string media_left_out(std::string_view stored, std::string_view why);

// Pictures taken out and checked on worker threads, in the order added.
class PictureTaker {
 public:
  PictureTaker(const zip::ZipReader& zip, const std::filesystem::path& data_dir);
  PictureTaker(const PictureTaker&) = delete;
  PictureTaker& operator=(const PictureTaker&) = delete;
  ~PictureTaker();

  // Before start(): the next job, its index answered.
  std::size_t add(PlannedMedia planned);
  void start(std::size_t threads);
  // Whether the job is done within `patience`.
  bool ready_within(std::size_t job, std::chrono::milliseconds patience);
  // The job's outcome, once: blocks until it is done, meanwhile taking
  // jobs that no worker has begun on the caller's thread.
  Result<TakenMedia> wait(std::size_t job);
  // No job starts any more; those under way are finished. Files of jobs
  // never waited for are left for the caller to remove.
  void stop();

 private:
  void work();
  void run(std::size_t job);

  const zip::ZipReader& zip_;
  const std::filesystem::path& data_dir_;
  std::vector<PlannedMedia> jobs_;
  std::vector<std::optional<Result<TakenMedia>>> done_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::size_t next_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace scrivane::exports
