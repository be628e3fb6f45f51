/*
 * Keeps the list of running jobs, each tied to the life of an Entry. `track` and `claim` append a
 * job and return its entry, `note` updates the job through the stored iterator, and the entry's
 * destructor erases it. All of them, and `list`, take the same mutex, so `list` copies a
 * consistent state.
 */
#include "shared/running_jobs.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "shared/local_time.h"

namespace scrivane {

nlohmann::ordered_json RunningJob::to_json() const {
  nlohmann::ordered_json out = {{"key", key}, {"kind", kind}, {"chapterId", chapter_id}};
  out["variantId"] = variant_id ? nlohmann::ordered_json(*variant_id) : nlohmann::ordered_json(nullptr);
  out["startedAt"] = started_at;
  out["progress"] = progress.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json::parse(progress);
  out["doneCount"] = done;
  return out;
}

// The moved-from entry is left with null, so its destructor erases nothing and the job is removed
// just once.
RunningJobs::Entry::Entry(Entry&& other) noexcept
    : jobs_(std::exchange(other.jobs_, nullptr)), handle_(other.handle_) {}

// A list iterator stays valid while other jobs come and go, so the handle needs no lookup.
RunningJobs::Entry::~Entry() {
  if (!jobs_) return;
  std::lock_guard lock(jobs_->mu_);
  jobs_->jobs_.erase(handle_);
}

void RunningJobs::Entry::note(const nlohmann::ordered_json& payload) {
  if (!jobs_) return;
  std::string text = payload.dump();
  const auto phase = payload.find("phase");
  const bool finished = phase != payload.end() && *phase == "done";
  std::lock_guard lock(jobs_->mu_);
  handle_->progress = std::move(text);
  if (finished) ++handle_->done;
}

RunningJobs::Entry RunningJobs::track(RunningJob job) {
  if (job.started_at.empty()) job.started_at = format_local_now("%Y-%m-%d %H:%M:%S");
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  return Entry(*this, std::prev(jobs_.end()));
}

std::optional<RunningJobs::Entry> RunningJobs::claim(RunningJob job) {
  if (job.started_at.empty()) job.started_at = format_local_now("%Y-%m-%d %H:%M:%S");
  // The search and the insertion share one lock; otherwise two claims could both find the key
  // free.
  std::lock_guard lock(mu_);
  for (const auto& running : jobs_)
    if (running.key == job.key) return std::nullopt;
  jobs_.push_back(std::move(job));
  return Entry(*this, std::prev(jobs_.end()));
}

std::vector<RunningJob> RunningJobs::list() const {
  std::lock_guard lock(mu_);
  return {jobs_.begin(), jobs_.end()};
}

void ProgressTap::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  // Noted before it is passed on, so a receiver that lists the jobs already finds this progress.
  if (name == event_) entry_.note(payload);
  next_.emit(name, payload);
}

}  // namespace scrivane
