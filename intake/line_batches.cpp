// The turns that hand a file's batches to the workers in order.
#include "intake/line_batches.h"

namespace movrel {

bool SequentialReads::Read(int64_t turn, LineBatch& batch) {
  std::unique_lock lock(mutex_);
  turn_done_.wait(lock, [this, turn] { return next_turn_ == turn; });
  bool read = false;
  try {
    read = !failed_ && read_(batch);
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
