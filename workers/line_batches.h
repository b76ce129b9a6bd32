// A file's lines in batches, prepared on worker threads and used on the calling thread in file
// order. The stages cut and parse their lines this way: the work per line is spread over the
// workers, while the one thread that drives the run keeps the writing, the database and the
// progress display to itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_codec.h"
#include "files/text_file.h"
#include "workers/ordered_workers.h"

namespace movrel {

// Some consecutive lines of a file, copied out of the reader.
struct LineBatch {
  int64_t first_line_number = 0;  // of the file's lines, 1-based
  std::string text;               // the lines back to back, without their ends
  std::vector<uint32_t> ends;     // where each line ends in `text`
  std::vector<bool> too_long;     // the reader found the line too long and gave it empty
  bool at_end = false;            // the reading found nothing left: no lines, nothing to consume

  size_t size() const { return ends.size(); }
  std::string_view line(size_t i) const {
    size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  int64_t line_number(size_t i) const { return first_line_number + static_cast<int64_t>(i); }
};

// A stretch of a batch's own text buffer; stays valid while the buffer grows.
struct TextPiece {
  uint32_t begin = 0;
  uint32_t size = 0;

  std::string_view in(const std::string& buffer) const {
    return std::string_view(buffer).substr(begin, size);
  }
  // Appends `text` to `buffer` and returns where it went.
  static TextPiece Append(std::string& buffer, std::string_view text) {
    TextPiece piece{static_cast<uint32_t>(buffer.size()), static_cast<uint32_t>(text.size())};
    buffer.append(text);
    return piece;
  }
};

inline constexpr size_t kBatchLines = 512;
// Batches also end after about this much text, so that a file of very long lines still moves
// through in small steps.
inline constexpr size_t kBatchBytes = size_t{1} << 20;

// The codec a worker converts with: `shared` itself for UTF-8, which needs no converter, else
// one of its own made in `own`, as an iconv converter holds state and cannot be shared.
inline const TextCodec& WorkerCodec(const TextCodec& shared, std::optional<TextCodec>& own) {
  if (shared.is_utf8()) return shared;
  return own.emplace(shared.charset());
}

// Refills `batch` with the next lines of `reader` (a LineReader, or anything that reads lines as
// it does), up to `max_lines` of them or about a mebibyte; false when it had no line left.
template <typename Reader>
bool ReadLineBatch(Reader& reader, LineBatch& batch, size_t max_lines = kBatchLines) {
  batch.text.clear();
  batch.ends.clear();
  batch.too_long.clear();
  std::string_view line;
  while (batch.size() < max_lines && batch.text.size() < kBatchBytes && reader.Next(line)) {
    if (batch.ends.empty()) batch.first_line_number = reader.line_number();
    batch.text.append(line);
    batch.ends.push_back(static_cast<uint32_t>(batch.text.size()));
    batch.too_long.push_back(reader.last_line_too_long());
  }
  return !batch.ends.empty();
}

// Hands the reading of batches to the workers strictly in turn: the worker with turn k reads
// batch k once batch k - 1 has been read, so the input is read in order without the calling
// thread. A job that waits for its turn holds a worker meanwhile. That is free of deadlock only
// because turns are given out in the order the jobs are submitted, and OrderedWorkers starts jobs
// in that order (asserted there): while the job with turn k waits, every turn before k belongs to
// a job that runs on a worker of its own or is done, so it is taken, or abandoned, without
// waiting for a job after k.
template <typename Batch>
class SequentialReads {
 public:
  // `read` fills a batch; false, with the batch left to the caller, once there is nothing left.
  explicit SequentialReads(std::function<bool(Batch&)> read) : read_(std::move(read)) {}

  // Waits for `turn`, then fills `batch`; false at the end of the input or after an earlier turn
  // failed.
  bool Read(int64_t turn, Batch& batch) {
    std::unique_lock lock(mutex_);
    turn_done_.wait(lock, [this, turn] { return next_turn_ == turn; });
    bool read = false;
    try {
      read = !failed_ && read_(batch);
    } catch (...) {
      Fail();
      throw;
    }
    EndTurn();
    return read;
  }

  // Gives up `turn` once it comes, as a failed reading does, so that no worker waits for ever for
  // a turn that a failed job will never take.
  void Abandon(int64_t turn) {
    std::unique_lock lock(mutex_);
    turn_done_.wait(lock, [this, turn] { return next_turn_ == turn; });
    Fail();
  }

 private:
  // With mutex_ held. The turns after a failed one find the input at its end.
  void Fail() {
    failed_ = true;
    EndTurn();
  }
  void EndTurn() {
    ++next_turn_;
    turn_done_.notify_all();
  }

  std::function<bool(Batch&)> read_;
  std::mutex mutex_;
  std::condition_variable turn_done_;
  int64_t next_turn_ = 0;
  bool failed_ = false;
};

// Reads an input to its end in batches of type Batch (a LineBatch with room for results). Each
// batch is filled by `read(Batch&)` (false once the input has nothing left), in turn, and goes
// through `prepare(Batch&)` on one of `threads` workers (inline when 0), then through
// `consume(Batch&)` on the calling thread, in input order, and then through `recycle(Batch&)`: on
// a worker, as the first part of the job that fills the batch's object again, or on the calling
// thread for the objects no job fills any more. That lets work on what consume left in a batch
// move off the calling thread; recycle must then be safe to run on several workers at once. A
// few batches are in flight at once, so memory stays the same however long the input is.
template <typename Batch, typename Read, typename Prepare, typename Consume, typename Recycle>
void ProcessBatches(Read read, int threads, Prepare prepare, Consume consume, Recycle recycle) {
  const size_t in_flight = 2 * static_cast<size_t>(threads) + 1;
  // Jobs are queued a few at a time, once the batches in flight are down to this many: while
  // the calling thread is the slower side, one worker wakes for them and runs them one after
  // another, instead of one wake-up per batch.
  const size_t refill_below = static_cast<size_t>(threads) + 1;
  struct Slot {
    std::unique_ptr<Batch> batch;
    bool consumed = false;  // recycle has yet to see it
  };
  // Declared before the workers, so that running jobs have ended before these are gone.
  SequentialReads<Batch> reads(std::move(read));
  std::deque<Slot> queued;
  std::vector<Slot> spare;
  OrderedWorkers workers(threads);
  bool more = true;
  int64_t turn = 0;
  for (;;) {
    if (queued.size() < refill_below) {
      while (more && queued.size() < in_flight) {
        Slot slot;
        if (spare.empty()) {
          slot.batch = std::make_unique<Batch>();
        } else {
          slot = std::move(spare.back());
          spare.pop_back();
        }
        workers.Submit([job = slot.batch.get(), consumed = slot.consumed, &reads, &prepare,
                        &recycle, turn = turn++] {
          if (consumed) {
            try {
              recycle(*job);
            } catch (...) {
              reads.Abandon(turn);
              throw;
            }
          }
          job->at_end = !reads.Read(turn, *job);
          if (!job->at_end) prepare(*job);
        });
        slot.consumed = false;
        queued.push_back(std::move(slot));
      }
    }
    if (queued.empty()) break;
    workers.WaitOldest();
    Slot& oldest = queued.front();
    if (oldest.batch->at_end) {
      more = false;
    } else {
      consume(*oldest.batch);
      oldest.consumed = true;
    }
    spare.push_back(std::move(oldest));
    queued.pop_front();
  }
  for (Slot& slot : spare) {
    if (slot.consumed) recycle(*slot.batch);
  }
}

// ProcessBatches over the lines of `reader` (a LineReader, or anything that reads lines as it
// does), read by ReadLineBatch, up to `max_lines` lines a batch.
template <typename Batch, typename Reader, typename Prepare, typename Consume, typename Recycle>
void ProcessAndRecycleLineBatches(Reader& reader, int threads, Prepare prepare, Consume consume,
                                  Recycle recycle, size_t max_lines = kBatchLines) {
  ProcessBatches<Batch>(
      [&reader, max_lines](Batch& batch) { return ReadLineBatch(reader, batch, max_lines); },
      threads, std::move(prepare), std::move(consume), std::move(recycle));
}

// ProcessAndRecycleLineBatches with nothing to do after consume.
template <typename Batch, typename Reader, typename Prepare, typename Consume>
void ProcessLineBatches(Reader& reader, int threads, Prepare prepare, Consume consume,
                        size_t max_lines = kBatchLines) {
  ProcessAndRecycleLineBatches<Batch>(
      reader, threads, std::move(prepare), std::move(consume), [](Batch&) {}, max_lines);
}

}  // namespace movrel
