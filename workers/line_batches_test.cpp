#include "workers/line_batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace movrel {
namespace {

// Lines "1", "2", ... up to `lines`; with `failing_line`, reading that line fails instead.
class CountingReader {
 public:
  CountingReader(int64_t lines, int64_t failing_line = 0)
      : lines_(lines), failing_line_(failing_line) {}

  bool Next(std::string_view& line) {
    if (number_ == lines_) return false;
    if (++number_ == failing_line_) throw Error(ErrorKind::kFileRead, "log", "cannot read");
    text_ = std::to_string(number_);
    line = text_;
    return true;
  }
  int64_t line_number() const { return number_; }
  bool last_line_too_long() const { return false; }

 private:
  int64_t lines_, failing_line_, number_ = 0;
  std::string text_;
};

// The lines as the calling thread got them, each checked against its number.
std::vector<int64_t> Consumed(CountingReader& reader, int threads) {
  std::vector<int64_t> numbers;
  ProcessLineBatches<LineBatch>(
      reader, threads, [](LineBatch&) {},
      [&numbers](LineBatch& batch) {
        for (size_t i = 0; i < batch.size(); ++i) {
          EXPECT_EQ(batch.line(i), std::to_string(batch.line_number(i)));
          numbers.push_back(batch.line_number(i));
        }
      });
  return numbers;
}

TEST(ProcessLineBatchesTest, EveryLineOnceInFileOrderWhateverTheThreads) {
  for (int threads : {0, 1, 3}) {
    for (int64_t lines : {int64_t{0}, int64_t{1}, 10 * int64_t{kBatchLines} + 7}) {
      CountingReader reader(lines);
      const std::vector<int64_t> numbers = Consumed(reader, threads);
      ASSERT_EQ(numbers.size(), static_cast<size_t>(lines)) << threads << " threads";
      for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], int64_t(i) + 1);
    }
  }
}

// A failed reading surfaces on the calling thread after the batches before it, and ends the
// workers and the reading without waiting for ever.
TEST(ProcessLineBatchesTest, AFailedReadingFailsTheCallAfterTheBatchesBeforeIt) {
  for (int threads : {0, 1, 3}) {
    const int64_t failing = 5 * int64_t{kBatchLines} + 3;
    CountingReader reader(20 * int64_t{kBatchLines}, failing);
    std::vector<int64_t> numbers;
    try {
      ProcessLineBatches<LineBatch>(
          reader, threads, [](LineBatch&) {},
          [&numbers](LineBatch& batch) {
            for (size_t i = 0; i < batch.size(); ++i) numbers.push_back(batch.line_number(i));
          });
      FAIL() << "no error with " << threads << " threads";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileRead);
    }
    EXPECT_EQ(numbers.size(), 5 * kBatchLines) << threads << " threads";
  }
}

// Every consumed batch is recycled once, after its consume and before its object is read into
// again, and none that was not consumed.
TEST(ProcessLineBatchesTest, EveryConsumedBatchIsRecycledOnceBeforeItsReuse) {
  struct Batch : LineBatch {
    int64_t consumed_first = 0;  // the first line number consume saw, until recycled
  };
  for (int threads : {0, 1, 3}) {
    CountingReader reader(10 * int64_t{kBatchLines} + 7);
    std::mutex mutex;
    std::vector<int64_t> consumed, recycled;
    ProcessAndRecycleLineBatches<Batch>(
        reader, threads, [](Batch& batch) { EXPECT_EQ(batch.consumed_first, 0); },
        [&](Batch& batch) {
          batch.consumed_first = batch.first_line_number;
          consumed.push_back(batch.first_line_number);
        },
        [&](Batch& batch) {
          std::lock_guard lock(mutex);
          EXPECT_NE(batch.consumed_first, 0);
          recycled.push_back(batch.consumed_first);
          batch.consumed_first = 0;
        });
    std::sort(recycled.begin(), recycled.end());
    EXPECT_EQ(consumed.size(), 11u) << threads << " threads";
    EXPECT_EQ(recycled, consumed) << threads << " threads";
  }
}

// A recycling that fails surfaces on the calling thread, and the workers waiting for their turns
// to read end: the call returns.
TEST(ProcessLineBatchesTest, AFailedRecyclingFailsTheCallWithoutHanging) {
  for (int threads : {0, 1, 3}) {
    CountingReader reader(20 * int64_t{kBatchLines});
    std::atomic<int> recycled{0};
    try {
      ProcessAndRecycleLineBatches<LineBatch>(
          reader, threads, [](LineBatch&) {}, [](LineBatch&) {},
          [&recycled](LineBatch&) {
            if (++recycled == 3) throw Error(ErrorKind::kFileWrite, "csv", "cannot write");
          });
      FAIL() << "no error with " << threads << " threads";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileWrite);
    }
  }
}

}  // namespace
}  // namespace movrel
