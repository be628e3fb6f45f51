/*
 * Checks that Runtime runs blocking work away from the calling thread and turns a thrown exception
 * into an error with its text.
 */
#include "shared/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace scrivane::test {
namespace {

TEST(Runtime, BlockingWorkRunsOnTheBlockingPoolAndReportsAbnormalEnds) {
  Runtime runtime(2, 1);
  const auto caller = std::this_thread::get_id();
  auto where = runtime.run_blocking([&] {
    return std::pair{Runtime::on_blocking_worker(), std::this_thread::get_id() != caller};
  });
  ASSERT_TRUE(where);
  EXPECT_TRUE(where->first);
  EXPECT_TRUE(where->second);
  EXPECT_FALSE(Runtime::on_blocking_worker());

  // Task threads are not blocking workers either.
  auto task_flag = std::make_shared<std::promise<bool>>();
  // The task shares ownership of the promise, so it stays alive until the value is set.
  runtime.spawn([task_flag] { task_flag->set_value(Runtime::on_blocking_worker()); });
  EXPECT_FALSE(task_flag->get_future().get());

  // The return type is spelled out because a body that only throws would deduce void.
  auto broken = runtime.run_blocking([]() -> int { throw std::runtime_error("磁盘坏了"); });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "磁盘坏了");
}

}  // namespace
}  // namespace scrivane::test
