/*
 * Exercises a slot that admits one job at a time. A claim hands out a lease or nothing, the
 * lease's lifetime keeps the slot busy, and its token carries a cancel to the job. The tests end
 * leases by scope, reset, early return and exception, and finally let threads compete.
 */
#include "shared/job_slot.h"

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/error.h"

namespace scrivane {
namespace {

TEST(JobSlot, ASecondClaimIsRefusedWhileTheLeaseLives) {
  JobSlot slot;
  {
    auto lease = slot.claim();
    ASSERT_TRUE(lease);
    EXPECT_TRUE(slot.busy());
    EXPECT_FALSE(slot.claim()) << "the running job keeps the slot";
    // A moved lease frees the slot once, when its last holder ends.
    auto held = std::make_shared<JobSlot::Lease>(std::move(*lease));
    // This destroys the moved-from lease, which must not free the slot that held now keeps.
    lease.reset();
    EXPECT_TRUE(slot.busy());
  }
  EXPECT_FALSE(slot.busy());
  EXPECT_TRUE(slot.claim());
}

TEST(JobSlot, TheSlotIsFreedHoweverTheJobEnds) {
  enum class End { Returns, FailsAtStart, Throws };
  JobSlot slot;
  // The lease is local to the job, so return and stack unwinding both release it.
  auto job = [&](End end) -> Result<void> {
    auto lease = slot.claim();
    if (!lease) return fail(AppError::custom("已在运行"));
    if (end == End::FailsAtStart) return fail(AppError::custom("start failed"));
    if (end == End::Throws) throw std::runtime_error("thrown");
    return {};
  };
  struct Case {
    End end;
    bool ok;
    const char* name;
  } cases[] = {{End::FailsAtStart, false, "early failure"}, {End::Returns, true, "success"},
               {End::Throws, false, "exception"}};
  // The cases share one slot: had the early failure kept it, the success case after it would be
  // refused.
  for (const auto& c : cases) {
    bool ok = false;
    try {
      ok = job(c.end).has_value();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_FALSE(slot.busy()) << c.name;
  }
}

TEST(JobSlot, CancelTripsOnlyTheRunningJobsToken) {
  JobSlot slot;
  slot.cancel();  // nothing running: nothing to stop
  auto first = slot.claim();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->token());
  EXPECT_FALSE(is_cancelled(first->token())) << "a cancel while idle does not reach a later job";
  slot.cancel();
  EXPECT_TRUE(is_cancelled(first->token()));
  // A copy of the token, so the cancelled state can still be read once the lease is gone.
  CancelToken seen = first->token();
  first.reset();
  auto second = slot.claim();
  ASSERT_TRUE(second);
  EXPECT_FALSE(is_cancelled(second->token())) << "each job starts with a fresh token";
  EXPECT_TRUE(is_cancelled(seen)) << "the ended job still sees its cancel";
}

TEST(JobSlot, OfConcurrentClaimsExactlyOneWins) {
  JobSlot slot;
  std::atomic<int> wins{0};
  std::atomic<bool> go{false};
  // The winning lease is stored here and outlives the threads. Were it dropped inside its thread,
  // a slower thread could claim the freed slot and make a second win. The vector has its full size
  // beforehand, and each thread writes only its own element.
  std::vector<std::optional<JobSlot::Lease>> leases(8);
  std::vector<std::thread> threads;
  for (auto& lease : leases)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (auto won = slot.claim()) {
        lease.emplace(std::move(*won));
        ++wins;
      }
    });
  // Releases the waiting threads together, so that their claims overlap as far as possible.
  go.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
}

}  // namespace
}  // namespace scrivane
