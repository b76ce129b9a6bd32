#include "workers/ordered_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace movrel {
namespace {

// Jobs of uneven length on several workers, each waiting until the one before it has begun, as
// SequentialReads has them wait: no worker waits for ever, and the results come back in the order
// the jobs were given, a failure with its own job.
TEST(OrderedWorkersTest, AJobMayWaitForTheOneBeforeAndResultsComeBackInOrder) {
  constexpr int kJobs = 64;
  for (int threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::condition_variable begun_changed;
    std::vector<bool> begun(kJobs, false);
    std::vector<int> results(kJobs, -1);
    OrderedWorkers workers(threads);
    int waited = 0;
    const auto wait_oldest = [&] {
      if (waited == 40) {
        EXPECT_THROW(workers.WaitOldest(), std::runtime_error);
      } else {
        workers.WaitOldest();
        EXPECT_EQ(results[waited], waited);
      }
      ++waited;
    };
    for (int i = 0; i < kJobs; ++i) {
      workers.Submit([&, i] {
        {
          std::unique_lock lock(mutex);
          EXPECT_TRUE(begun_changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return i == 0 || begun[i - 1]; }))
              << "job " << i << " waited for the one before";
          begun[i] = true;
        }
        begun_changed.notify_all();
        std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 5 * 100));
        if (i == 40) throw std::runtime_error("job 40");
        results[i] = i;
      });
      if (workers.pending() > 6) wait_oldest();
    }
    while (waited < kJobs) wait_oldest();
  }
}

}  // namespace
}  // namespace movrel
