// Batches end after a fixed number of lines or about a mebibyte of text, whichever comes first,
// so that a file of very long lines still moves through in small steps.
#include "intake/line_batches.h"

namespace movrel {
namespace {

constexpr size_t kBatchBytes = 1 << 20;

}  // namespace

bool ReadLineBatch(LineReader& reader, LineBatch& batch) {
  batch.text.clear();
  batch.ends.clear();
  batch.too_long.clear();
  std::string_view line;
  while (batch.size() < kBatchLines && batch.text.size() < kBatchBytes && reader.Next(line)) {
    if (batch.ends.empty()) batch.first_line_number = reader.line_number();
    batch.text.append(line);
    batch.ends.push_back(static_cast<uint32_t>(batch.text.size()));
    batch.too_long.push_back(reader.last_line_too_long());
  }
  return !batch.ends.empty();
}

bool SequentialReads::Read(int64_t turn, LineBatch& batch) {
  std::unique_lock lock(mutex_);
  turn_done_.wait(lock, [this, turn] { return next_turn_ == turn; });
  bool read = false;
  try {
    read = !failed_ && ReadLineBatch(reader_, batch);
  } catch (...) {
    // The turns after this one must not wait for ever; they find the file at its end.
    failed_ = true;
    ++next_turn_;
    turn_done_.notify_all();
    throw;
  }
  if (!read) batch.ends.clear();
  ++next_turn_;
  turn_done_.notify_all();
  return read;
}

}  // namespace movrel
