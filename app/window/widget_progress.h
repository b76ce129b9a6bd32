// The progress display on the window's widgets: the step bar, the item bar and the status line,
// with the stages' per-item yield turned into a coalesced QCoreApplication::processEvents. A
// change made outside an item loop is painted before the call returns.
#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <string>

#include "base/progress.h"

class QProgressBar;
class QStatusBar;

namespace movrel {

// What a QProgressBar (int range 0..maximum) shows for a bar of Min `min`, Max `max` and Value
// `value`. A range wider than int is scaled down; an empty range (Max <= Min) becomes 0 of 1, an
// empty bar, since QProgressBar would show 0 of 0 as a busy animation. The value is clamped.
struct BarPosition {
  int maximum;
  int value;
};
BarPosition PositionOnBar(int64_t min, int64_t max, int64_t value);

// One bar's Min, Max and Value as the stages set them.
struct BarState {
  int64_t min = 0;
  int64_t max = 100;
  int64_t value = 0;
};

class WidgetProgress : public Progress {
 public:
  // The widgets must outlive this object. `yield_interval_ms` is the least time between two
  // rounds of event processing. Each round repaints the bars and the status line, about a
  // millisecond on the thread that runs the stages; 40 ms keeps the window answering well within
  // what a person notices, at half the repaints of 20 ms (a first run over a million lines: 3 %).
  WidgetProgress(QProgressBar* step_bar, QProgressBar* item_bar, QStatusBar* status_line,
                 int yield_interval_ms = 40);

  void SetStepMin(int64_t value) override;
  void SetStepMax(int64_t value) override;
  void SetStepValue(int64_t value) override;
  void SetItemMin(int64_t value) override;
  void SetItemMax(int64_t value) override;
  void SetItemValue(int64_t value) override;
  void SetStatus(std::string_view text) override;
  // Handles pending events when the last round is at least the interval ago; otherwise the yield
  // is owed and paid at the next loop or stage boundary at the latest. Until that boundary the
  // item bar and the status line are held and painted with the next round of events.
  void Yield() override;

  // Puts the item bar and the status line on their widgets; call when the run is over.
  void Finish();
  // How many rounds of event processing the yields have cost so far.
  int64_t event_rounds() const { return event_rounds_; }

 private:
  void LeaveItemLoop();
  void ProcessEvents();
  // Show puts a change on its widget, to be painted with the next round of events; Paint paints
  // it before it returns.
  void ShowItemBar();
  void ShowStatus();
  void PaintStepBar();
  void PaintItemBar();
  void PaintStatus();

  QProgressBar* step_bar_;
  QProgressBar* item_bar_;
  QStatusBar* status_line_;
  int yield_interval_ms_;
  BarState step_;
  BarState item_;
  std::string status_;
  bool status_shown_ = true;
  bool yield_owed_ = false;
  // A yield came since the last loop boundary (a Min of either bar, a new step).
  bool in_item_loop_ = false;
  QElapsedTimer clock_;        // started with this object
  int64_t events_at_ms_ = -1;  // on clock_, when events were last processed; -1: never
  int64_t read_at_ms_ = -1;    // on clock_, when a yield last read it
  int unread_yields_ = 0;      // yields to come that do not read the clock
  static constexpr int kYieldsPerClockRead = 16;
  int64_t event_rounds_ = 0;
};

}  // namespace movrel
