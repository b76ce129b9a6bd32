// The one way the stages talk to the user: the step bar, the item bar, the status line and a
// yield to the front end's event loop. The window implements it on its widgets, the command
// line as a redrawn terminal line, the tests as a recording.
//
// The rules every caller keeps:
//  - The displays are only written, never read back.
//  - Only the driver sets the step bar: Min 0, Max 7, Value 0 at the start of a run; Value k
//    while stage k works; Min 0, Max 100, Value 0 at the end.
//  - Only the stages set the item bar, each through one ItemLoop (below): Min 0, then Max, then
//    Value 0 before the loop; Value = items handled so far (the current one included) per item;
//    after the loop the status line emptied, then Min 0, Max 100, Value 0. Stages 2 to 7 count
//    their items first and give the bar one more than that count as Max, so the bar stops one
//    step short of full and Max is at least 1.
//  - A stage's progress text is its fixed label, "(", a detail naming the current item, and
//    ")...". It replaces the status line whole.
//  - Yield is called once per item, from the thread that drives the run, and only there; worker
//    threads never touch a Progress.
//  - The front end may show a change late (until the next yield), so a caller that sets a text
//    or a bar before a long step without yields must not rely on it being drawn at once unless
//    the implementation says so.
#pragma once

#include <cstdint>
#include <string_view>

namespace movrel {

class Progress {
 public:
  virtual ~Progress() = default;

  virtual void SetStepMin(int64_t value) = 0;
  virtual void SetStepMax(int64_t value) = 0;
  virtual void SetStepValue(int64_t value) = 0;
  virtual void SetItemMin(int64_t value) = 0;
  virtual void SetItemMax(int64_t value) = 0;
  virtual void SetItemValue(int64_t value) = 0;
  // Replaces the status line's text (UTF-8, shown as plain text).
  virtual void SetStatus(std::string_view text) = 0;
  // Lets the front end handle its pending events; called once per item.
  virtual void Yield() = 0;
};

// Item bar Min 0, Max 100, Value 0: its idle state.
void ResetItemBar(Progress& progress);
// The step bar: Min 0, then Max `max`, then Value 0; and back to 0 of 100 at the end of a run.
void StartStepBar(Progress& progress, int64_t max);
void ResetStepBar(Progress& progress);

// One stage's loop over its items on the item bar.
class ItemLoop {
 public:
  // Starts a loop over `count` items: Min 0, Max count + 1, Value 0.
  ItemLoop(Progress& progress, int64_t count);
  // A loop whose count is known only after a first pass (the conversion's): the bar starts idle
  // (Min 0, Max 100, Value 0) and gets its Max, the plain count, through SetMax.
  static ItemLoop CountedLater(Progress& progress);
  void SetMax(int64_t count) { progress_.SetItemMax(count); }

  // One more item is being handled: Value becomes the number handled so far.
  void Advance() { progress_.SetItemValue(++done_); }
  // Back to the first item, for a pass that is made again: Value 0.
  void Restart() { progress_.SetItemValue(done_ = 0); }

  // The end of the loop: the status line emptied, then the item bar reset.
  void End();
  // The end of the loop with the last progress text left standing.
  void EndKeepingStatus() { ResetItemBar(progress_); }

 private:
  explicit ItemLoop(Progress& progress) : progress_(progress) {}

  Progress& progress_;
  int64_t done_ = 0;
};

// A Progress that shows nothing.
class SilentProgress : public Progress {
 public:
  void SetStepMin(int64_t) override {}
  void SetStepMax(int64_t) override {}
  void SetStepValue(int64_t) override {}
  void SetItemMin(int64_t) override {}
  void SetItemMax(int64_t) override {}
  void SetItemValue(int64_t) override {}
  void SetStatus(std::string_view) override {}
  void Yield() override {}
};

}  // namespace movrel
