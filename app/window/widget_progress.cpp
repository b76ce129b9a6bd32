// The stages call their progress once per item, a million times for a large log. Inside an item
// loop the bars and the status line are therefore kept here and put on the widgets only right
// before the events are processed, which happens at most once per interval and at every loop
// boundary: a million items cost a few hundred repaints. Outside the loops a change is painted at
// once, because the step that follows it (normalising the log, a counting pass, emptying the
// work tables, the compaction) may be long and yield nothing; those changes are few. So is every
// change of the step bar, which changes a few times per run.
#include "app/window/widget_progress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>
#include <climits>

namespace movrel {

BarPosition PositionOnBar(int64_t min, int64_t max, int64_t value) {
  if (max <= min) return {1, 0};
  const uint64_t span = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
  const uint64_t done =
      value <= min ? 0 : std::min<uint64_t>(span, uint64_t(value) - uint64_t(min));
  const uint64_t divisor = (span - 1) / INT_MAX + 1;  // span / INT_MAX, rounded up
  return {static_cast<int>(span / divisor), static_cast<int>(done / divisor)};
}

WidgetProgress::WidgetProgress(QProgressBar* step_bar, QProgressBar* item_bar,
                               QStatusBar* status_line, int yield_interval_ms)
    : step_bar_(step_bar),
      item_bar_(item_bar),
      status_line_(status_line),
      yield_interval_ms_(yield_interval_ms) {
  clock_.start();
}

void WidgetProgress::SetStepMin(int64_t value) {
  LeaveItemLoop();
  step_.min = value;
  PaintStepBar();
}

void WidgetProgress::SetStepMax(int64_t value) {
  step_.max = value;
  PaintStepBar();
}

// A new step is a stage boundary: the stage before it gets its last display painted.
void WidgetProgress::SetStepValue(int64_t value) {
  LeaveItemLoop();
  step_.value = value;
  PaintStepBar();
}

// Every item loop starts and ends by setting Min, so this is where a loop is left.
void WidgetProgress::SetItemMin(int64_t value) {
  LeaveItemLoop();
  item_.min = value;
  PaintItemBar();
}

void WidgetProgress::SetItemMax(int64_t value) {
  item_.max = value;
  if (!in_item_loop_) PaintItemBar();
}

void WidgetProgress::SetItemValue(int64_t value) {
  item_.value = value;
  if (!in_item_loop_) PaintItemBar();
}

void WidgetProgress::SetStatus(std::string_view text) {
  status_.assign(text);
  status_shown_ = false;
  if (!in_item_loop_) PaintStatus();
}

// The first yield after a loop boundary is where the stage's item loop begins.
// Items come a microsecond apart in the long loops, and reading the clock costs about as much as
// the rest of an item's progress: while they come that fast the clock is read every
// kYieldsPerClockRead-th yield only, and every time again once they come slowly (the lookups of
// host names yield every 50 ms).
void WidgetProgress::Yield() {
  in_item_loop_ = true;
  yield_owed_ = true;
  if (yield_interval_ms_ > 0 && unread_yields_ > 0) {
    --unread_yields_;
    return;
  }
  const int64_t now = clock_.elapsed();
  if (events_at_ms_ < 0 || now - events_at_ms_ >= yield_interval_ms_) ProcessEvents();
  unread_yields_ = now == read_at_ms_ ? kYieldsPerClockRead - 1 : 0;
  read_at_ms_ = now;
}

void WidgetProgress::Finish() {
  ShowItemBar();
  ShowStatus();
}

// The loop's last item is painted, with events processed if its yield is owed, before whatever
// the stage does next.
void WidgetProgress::LeaveItemLoop() {
  if (yield_owed_) {
    ProcessEvents();
  } else if (in_item_loop_) {
    PaintItemBar();
    PaintStatus();
  }
  in_item_loop_ = false;
  unread_yields_ = 0;
}

// The held changes go to their widgets, and the event processing paints them.
void WidgetProgress::ProcessEvents() {
  Finish();
  QCoreApplication::processEvents();
  events_at_ms_ = clock_.elapsed();
  yield_owed_ = false;
  ++event_rounds_;
}

void WidgetProgress::ShowItemBar() {
  BarPosition position = PositionOnBar(item_.min, item_.max, item_.value);
  item_bar_->setRange(0, position.maximum);
  item_bar_->setValue(position.value);
}

// QStatusBar::showMessage shows plain text; it is called only for a new text.
void WidgetProgress::ShowStatus() {
  if (status_shown_) return;
  status_line_->showMessage(QString::fromUtf8(status_.data(), qsizetype(status_.size())));
  status_shown_ = true;
}

// A widget paints a change only when events are processed (a progress bar paints a new value at
// once, but not a new range; the status bar paints nothing at once); repaint() paints it now.
void WidgetProgress::PaintStepBar() {
  BarPosition position = PositionOnBar(step_.min, step_.max, step_.value);
  step_bar_->setRange(0, position.maximum);
  step_bar_->setValue(position.value);
  step_bar_->repaint();
}

void WidgetProgress::PaintItemBar() {
  ShowItemBar();
  item_bar_->repaint();
}

void WidgetProgress::PaintStatus() {
  ShowStatus();
  status_line_->repaint();
}

}  // namespace movrel
