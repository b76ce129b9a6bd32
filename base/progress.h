// The one way the stages talk to the user: the step bar, the item bar, the status line and a
// yield to the front end's event loop. The window implements it on its widgets, the command
// line as a redrawn terminal line, the tests as a recording. The displays are only written.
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

// Item bar Min 0, then Max `max`, then Value 0: the start of a stage's item loop.
void StartItemBar(Progress& progress, int64_t max);
// Item bar Min 0, Max 100, Value 0: the idle state at the end of a stage.
void ResetItemBar(Progress& progress);
// The end of an item loop: the status line emptied, then the item bar reset.
void EndItemLoop(Progress& progress);
// The same pattern on the step bar.
void StartStepBar(Progress& progress, int64_t max);
void ResetStepBar(Progress& progress);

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
