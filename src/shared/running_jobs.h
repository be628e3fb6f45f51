// The chapter-wide jobs that run right now (films, variant films, a
// chapter's pictures, clips and dubbing), kept in memory so that a page that
// was reloaded mid-job can find them again, with the last progress each one
// reported. A job is listed from its start until its entry goes, however the
// job ends.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/events.h"

namespace scrivane {

struct RunningJob {
  std::string key;   // the page's job key: "film:12", "img:12", "variant:7", ...
  std::string kind;  // "film", "variant", "image", "video", "tts"
  std::int64_t chapter_id = 0;
  std::optional<std::int64_t> variant_id;
  std::string started_at;                    // local time "YYYY-MM-DD HH:MM:SS"
  std::string progress;  // the job's last progress payload as JSON text; empty before the first
  std::uint32_t done = 0;  // progress events of the phase "done" so far: shots finished by a batch
  nlohmann::ordered_json to_json() const;
};

inline RunningJob chapter_job(std::string key, std::string kind, std::int64_t chapter_id,
                              std::optional<std::int64_t> variant_id = std::nullopt) {
  RunningJob job;
  job.key = std::move(key);
  job.kind = std::move(kind);
  job.chapter_id = chapter_id;
  job.variant_id = variant_id;
  return job;
}

class RunningJobs {
 public:
  class Entry {
   public:
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&&) = delete;
    ~Entry();
    // Keeps `payload` as the job's last progress and counts it when its phase is "done".
    void note(const nlohmann::ordered_json& payload);

   private:
    friend class RunningJobs;
    using Handle = std::list<RunningJob>::iterator;
    Entry(RunningJobs& jobs, Handle handle) : jobs_(&jobs), handle_(handle) {}
    RunningJobs* jobs_;
    Handle handle_;
  };

  // Lists the job for as long as the entry lives; several jobs may share a key.
  Entry track(RunningJob job);
  // The same, or nothing while a job with the same key runs: of two claims
  // exactly one wins.
  std::optional<Entry> claim(RunningJob job);
  // The running jobs, oldest first.
  std::vector<RunningJob> list() const;

 private:
  mutable std::mutex mu_;
  std::list<RunningJob> jobs_;
};

// Passes every event on and keeps the payloads of the job's own progress
// event as the entry's progress.
class ProgressTap : public EventSink {
 public:
  ProgressTap(EventSink& next, RunningJobs::Entry& entry, std::string_view event)
      : next_(next), entry_(entry), event_(event) {}
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

 private:
  EventSink& next_;
  RunningJobs::Entry& entry_;
  std::string event_;
};

}  // namespace scrivane
