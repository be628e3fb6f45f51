// The importer's media, in the order a serial import would take them out:
// each stored path numbered once (a path asked for again answers what it
// gave the first time), its warnings in that order and the budgets kept.
// The pictures known from the manifest (the cover, the portraits, the
// shots' pictures and candidates) are planned first and taken out and
// checked on a PictureTaker's workers while the rows are written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/exports/package/package_budget.h"
#include "services/exports/package/package_media.h"
#include "services/zip/zip_container.h"
#include "shared/error.h"

namespace scrivane::exports {

struct ProjectPackage;

class MediaExtraction {
 public:
  // `warnings` receives the media's warnings; `before_wait` runs before a
  // wait for a picture that is not ready (the rows' batch is committed then).
  MediaExtraction(const zip::ZipReader& zip, const std::filesystem::path& data_dir, std::int64_t work,
                  std::vector<std::string>& warnings, std::function<Result<void>()> before_wait);

  // Numbers the manifest's pictures in the import's order, holds their
  // declared sizes against the total cap and starts the workers.
  void plan_pictures(const ProjectPackage& p);

  Result<std::optional<std::string>> cover(std::string_view stored);
  // The next character portrait, in character order.
  Result<std::optional<std::string>> next_portrait(std::string_view stored);
  // A shot's picture or candidate.
  Result<std::optional<std::string>> shot_picture(const std::string& stored);
  // A task's picture, checked here.
  Result<std::optional<std::string>> picture(std::string_view stored);
  // Any other medium; `music` for a path that may be asked for again.
  Result<std::optional<std::string>> medium(std::string_view stored);
  Result<std::optional<std::string>> music(const std::string& stored);

  // The media taken out.
  std::uint64_t taken() const { return budget_.seq - budget_.failed; }
  // No picture is written after this; those under way are finished.
  void stop() { pictures_.stop(); }

 private:
  // A picture known before the rows: taken out by a worker, or (past a cap
  // on the declared sizes, which then fails the import at its turn) by the
  // importer when its turn comes.
  struct Slot {
    std::optional<std::size_t> job;
    std::uint64_t reserved = 0;
    bool absent = false;  // the package carries no such entry
  };

  Slot plan(std::string_view stored);
  Result<std::optional<std::string>> take_planned(const Slot& slot, std::string_view stored);
  std::optional<std::string> settle(TakenMedia taken);

  const zip::ZipReader& zip_;
  const std::filesystem::path& data_dir_;
  const std::int64_t work_;
  std::vector<std::string>& warnings_;
  std::function<Result<void>()> before_wait_;
  MediaBudget budget_;
  bool serial_ = false;  // a plan failed: the rest are taken in turn
  std::unordered_map<std::string, std::optional<std::string>> cache_;
  Slot cover_slot_;
  std::vector<Slot> ref_slots_;
  std::size_t next_ref_ = 0;
  std::unordered_map<std::string, Slot> shot_slots_;
  PictureTaker pictures_;
};

}  // namespace scrivane::exports
