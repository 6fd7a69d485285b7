#include "lib/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace orv {
namespace {

TEST(WorkerPool, BlockedTasksDoNotHoldBackLaterOnes) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  std::promise<void> lastRan;
  {
    WorkerPool pool(8);
    // Three tasks block (like open save dialogs); a fourth must still run.
    for (int i = 0; i < 3; ++i)
      pool.submit([released, &done] {
        released.wait();
        ++done;
      });
    pool.submit([&] { lastRan.set_value(); });
    EXPECT_EQ(lastRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
  }  // the destructor waits for the rest
  EXPECT_EQ(done.load(), 3);
}

TEST(WorkerPool, RunsEveryTaskWithOneWorker) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(1);
    for (int i = 0; i < 100; ++i) pool.submit([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 100);
}

}  // namespace
}  // namespace orv
