// A job that may run once at a time in the whole program holds its slot's
// lease for as long as it runs; the lease frees the slot however the job
// ends, so one failure never blocks later starts.
#pragma once

#include <mutex>
#include <optional>

#include "shared/cancel.h"

namespace scrivane {

class JobSlot {
 public:
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    // The token the job polls; cancel() on the slot trips it.
    const CancelToken& token() const { return token_; }

   private:
    friend class JobSlot;
    Lease(JobSlot& slot, CancelToken token) : slot_(&slot), token_(std::move(token)) {}

    JobSlot* slot_;
    CancelToken token_;
  };

  JobSlot() = default;
  JobSlot(const JobSlot&) = delete;
  JobSlot& operator=(const JobSlot&) = delete;

  // A lease with a fresh token, or nothing while another lease lives: of two
  // claims exactly one wins.
  std::optional<Lease> claim();
  // Trips the running job's token; with no job running there is nothing to
  // stop, and the next job starts untripped.
  void cancel();
  bool busy() const;

 private:
  mutable std::mutex mu_;
  CancelToken running_;  // the lease's token; null while the slot is free
};

}  // namespace scrivane
