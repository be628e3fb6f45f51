// A work's hard delete removes the rows that every subsystem keeps for it.
// Each subsystem that keeps such rows names its own statements and registers
// them here at set-up; the works service runs them all in its one transaction
// before its own, so that rows found through shots and chapters go first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace scrivane::works {

// One subsystem's share: statements with ?1 = the work id, run in order.
struct PurgeShare {
  std::string_view owner;
  std::span<const std::string_view> statements;
};

class WorkPurge {
 public:
  // Shares run in the order they were added.
  void add(PurgeShare share) { shares_.push_back(share); }
  const std::vector<PurgeShare>& shares() const { return shares_; }

 private:
  std::vector<PurgeShare> shares_;
};

// The works service's own share, run after every registered one.
PurgeShare own_purge_share();

}  // namespace scrivane::works
