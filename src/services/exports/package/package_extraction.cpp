/*
 * Takes media out of a package for the importer, sharing one budget, one cache and one list of
 * warnings across its calls. plan_pictures gives each picture known from the manifest a slot and
 * starts the workers; cover, next_portrait and shot_picture later redeem those slots through
 * take_planned. A slot without a job falls back to picture, which does the same work on the
 * calling thread. Results reach the budget and the warnings when the importer asks for them, not
 * when a worker ends, which keeps their order fixed.
 */
#include "services/exports/package/package_extraction.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "services/exports/package/package_manifest.h"
#include "shared/work_share.h"

namespace scrivane::exports {

namespace fs = std::filesystem;

// zip, data_dir and warnings are kept as references, so they must outlive this object.
MediaExtraction::MediaExtraction(const zip::ZipReader& zip, const fs::path& data_dir, std::int64_t work,
                                 std::vector<std::string>& warnings, std::function<Result<void>()> before_wait)
    : zip_(zip),
      data_dir_(data_dir),
      work_(work),
      warnings_(warnings),
      before_wait_(std::move(before_wait)),
      pictures_(zip, data_dir) {}

// Three outcomes: a job with its reserved size, an absent entry, or an empty slot that is handled
// at its turn. After the first failed plan, serial_ gives all later paths empty slots, so none of
// them is planned ahead of the one that failed.
MediaExtraction::Slot MediaExtraction::plan(std::string_view stored) {
  if (serial_) return {};
  auto planned = plan_package_media(zip_, stored, work_, budget_);
  if (!planned) {
    serial_ = true;
    return {};
  }
  if (!*planned) return {std::nullopt, 0, true};
  // Read before the plan is moved into the worker's queue.
  const std::uint64_t declared = (*planned)->entry->uncompressed_size;
  budget_.extracted += declared;
  return {pictures_.add(std::move(**planned)), declared, false};
}

// In the order the import asks for them: the check decodes every pixel,
// which for a long work takes far longer than its rows. Each declared size
// is held against the total cap until its picture settles.
void MediaExtraction::plan_pictures(const ProjectPackage& p) {
  if (p.project.cover_path) cover_slot_ = plan(*p.project.cover_path);
  // Only characters with a portrait get a slot, so next_portrait has to be called for exactly
  // those and in the same order.
  for (const auto& c : p.characters)
    if (c.ref_image_path) ref_slots_.push_back(plan(*c.ref_image_path));
  std::unordered_set<std::int64_t> packaged_chapters;
  for (const auto& c : p.chapters) packaged_chapters.insert(c.id);
  std::unordered_map<std::int64_t, std::vector<const std::string*>> candidates_of;
  for (const auto& image : p.shot_images) candidates_of[image.shot_id].push_back(&image.path);
  auto want = [&](const std::string& stored) {
    // The check comes first because emplace's argument would call plan even for a known path,
    // reserving its size a second time.
    if (!shot_slots_.contains(stored)) shot_slots_.emplace(stored, plan(stored));
  };
  for (const auto& s : p.storyboard_shots) {
    if (!packaged_chapters.contains(s.chapter_id)) continue;
    if (s.image_path) want(*s.image_path);
    for (const auto* path : candidates_of[s.id]) want(*path);
  }
  // One core is the rows' writer's; when it waits, it takes pictures too.
  pictures_.start(std::clamp<std::size_t>(usable_cores(), 2, 17) - 1);
}

// Books one finished medium: its real size, a failure if there was one, and its warning. An empty
// result is a valid answer, meaning that the record goes without the file.
std::optional<std::string> MediaExtraction::settle(TakenMedia taken) {
  budget_.extracted += taken.bytes;
  if (taken.failed) ++budget_.failed;
  if (taken.warning) warnings_.push_back(std::move(*taken.warning));
  return std::move(taken.rel);
}

Result<std::optional<std::string>> MediaExtraction::take_planned(const Slot& slot, std::string_view stored) {
  if (slot.absent) return std::optional<std::string>{};
  if (!slot.job) return picture(stored);
  // A picture ready within 20 ms costs no call of before_wait_; only a longer wait runs it, and
  // its failure ends the call.
  if (!pictures_.ready_within(*slot.job, std::chrono::milliseconds(20))) TRY(before_wait_());
  auto taken = TRY(pictures_.wait(*slot.job));
  // Swaps the reservation for the real size. With 5 and 3 reserved the total is 8; if the first
  // picture really took 4, it becomes 7.
  budget_.extracted -= slot.reserved;
  return settle(std::move(taken));
}

Result<std::optional<std::string>> MediaExtraction::cover(std::string_view stored) {
  return take_planned(cover_slot_, stored);
}

Result<std::optional<std::string>> MediaExtraction::next_portrait(std::string_view stored) {
  return take_planned(ref_slots_[next_ref_++], stored);
}

Result<std::optional<std::string>> MediaExtraction::shot_picture(const std::string& stored) {
  // Empty answers are cached too, so a path that gave nothing is neither tried nor warned about
  // again.
  if (auto it = cache_.find(stored); it != cache_.end()) return it->second;
  const auto slot = shot_slots_.find(stored);
  auto got = TRY(slot != shot_slots_.end() ? take_planned(slot->second, stored) : picture(stored));
  cache_.emplace(stored, got);
  return got;
}

// A package's picture comes from outside like the user's own: it passes
// the same check or is left out with a warning, without a file.
Result<std::optional<std::string>> MediaExtraction::picture(std::string_view stored) {
  // Planned at its turn, so nothing was reserved for it and settle only adds the real size.
  auto planned = TRY(plan_package_media(zip_, stored, work_, budget_));
  if (!planned) return std::optional<std::string>{};
  return settle(TRY(take_package_picture(zip_, *planned, data_dir_)));
}

Result<std::optional<std::string>> MediaExtraction::medium(std::string_view stored) {
  return extract_package_media(zip_, stored, data_dir_, work_, budget_, warnings_);
}

// Shares cache_ with shot_picture, so a path already answered there gets the same answer here.
Result<std::optional<std::string>> MediaExtraction::music(const std::string& stored) {
  if (auto it = cache_.find(stored); it != cache_.end()) return it->second;
  auto got = TRY(medium(stored));
  cache_.emplace(stored, got);
  return got;
}

// Does the steps of picture and settle for media of other kinds, on a budget and a warning list
// that the caller owns.
Result<std::optional<std::string>> extract_package_media(const zip::ZipReader& zip, std::string_view stored,
                                                         const fs::path& data_dir, std::int64_t work_id,
                                                         MediaBudget& budget, std::vector<std::string>& warnings) {
  auto planned = TRY(plan_package_media(zip, stored, work_id, budget));
  if (!planned) return std::optional<std::string>{};
  auto taken = TRY(take_package_media(zip, *planned, data_dir));
  budget.extracted += taken.bytes;
  if (taken.failed) ++budget.failed;
  if (taken.warning) warnings.push_back(std::move(*taken.warning));
  return std::move(taken.rel);
}

}  // namespace scrivane::exports
