/*
 * Checks when the progress display reaches the widgets, and how wide ranges fit a bar. The smaller
 * tests drive a WidgetProgress by hand with an interval of zero or of an hour, which makes the
 * number of event rounds independent of the machine's speed. The last test runs the whole pipeline
 * through ScreenWatch, which forwards each call and then records what was set beside what was last
 * painted. Those pairs are compared at the moments when long work without yields follows, since a
 * stale display would stay visible there.
 */
#include "app/window/widget_progress.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "app/window/paint_watch.h"
#include "run/run_pipeline.h"
#include "store/schema.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

TEST(PositionOnBarTest, MapsEveryRangeOntoAnIntBarThatIsNeverBusy) {
  struct Case {
    int64_t min, max, value;
    int maximum, shown;
  };
  // The span 2^40 needs the divisor 513: 2^40 / 512 is 2^31, one more than INT_MAX, while 2^40 /
  // 513 gives 2143297520, which fits.
  const int64_t big = int64_t{1} << 40;
  const Case cases[] = {
      {0, 100, 0, 100, 0},
      {0, 7, 3, 7, 3},
      {0, 0, 0, 1, 0},
      {5, 5, 5, 1, 0},
      {0, -1, 0, 1, 0},
      {0, 4, 9, 4, 4},
      {0, 4, -2, 4, 0},
      {10, 20, 15, 10, 5},
      {0, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {0, big, big, int(big / 513), int(big / 513)},
      {0, big, big / 2, int(big / 513), int(big / 2 / 513)},
  };
  for (const Case& c : cases) {
    BarPosition position = PositionOnBar(c.min, c.max, c.value);
    EXPECT_EQ(position.maximum, c.maximum) << c.min << ".." << c.max << " at " << c.value;
    EXPECT_EQ(position.value, c.shown) << c.min << ".." << c.max << " at " << c.value;
    EXPECT_GT(position.maximum, 0);
  }
}

class WidgetProgressTest : public testing::Test {
 protected:
  // One item loop by the stages' pattern: 5 items, then the end-of-stage reset.
  void RunItemLoop(WidgetProgress& progress) {
    // The loop leaves the bar at its last item and does not set Min again, so yields still owed
    // stay owed until the caller resets the bar.
    ItemLoop loop(progress, 5);
    for (int item = 1; item <= 5; ++item) {
      loop.Advance();
      progress.SetStatus("item " + std::to_string(item));
      progress.Yield();
    }
    // This comes after a yield and before a boundary, so the empty text is held back and the
    // widget keeps the text it showed last.
    progress.SetStatus("");
  }

  QProgressBar step_bar_;
  QProgressBar item_bar_;
  QStatusBar status_line_;
};

TEST_F(WidgetProgressTest, YieldsWithinTheIntervalAreOwedAndPaidAtTheLoopBoundary) {
  std::vector<int> values_shown;
  QObject::connect(&item_bar_, &QProgressBar::valueChanged,
                   [&values_shown](int value) { values_shown.push_back(value); });
  // An hour cannot pass during the test. The first yield is still served at once, because no
  // events have been processed before it; the other four are owed.
  WidgetProgress progress(&step_bar_, &item_bar_, &status_line_, 3600 * 1000);
  RunItemLoop(progress);
  EXPECT_EQ(progress.event_rounds(), 1);  // only the first yield processed events
  EXPECT_EQ(item_bar_.value(), 1);
  EXPECT_EQ(status_line_.currentMessage().toStdString(), "item 1");

  ResetItemBar(progress);  // the boundary paints the last item, then the reset
  EXPECT_EQ(progress.event_rounds(), 2);
  // 0 comes from the start of the loop, 1 from the first yield, 5 from the owed round at the
  // boundary and the last 0 from the reset. Items 2 to 4 never reach the widget.
  EXPECT_EQ(values_shown, (std::vector<int>{0, 1, 5, 0}));
  EXPECT_EQ(item_bar_.maximum(), 100);
  EXPECT_TRUE(status_line_.currentMessage().isEmpty());
}

TEST_F(WidgetProgressTest, WithoutAnIntervalEveryYieldProcessesEvents) {
  WidgetProgress progress(&step_bar_, &item_bar_, &status_line_, 0);
  RunItemLoop(progress);
  // With an interval of 0 the clock is read at each yield and the time since the last round is
  // always enough, so 5 items cost 5 rounds.
  EXPECT_EQ(progress.event_rounds(), 5);
  EXPECT_EQ(item_bar_.value(), 5);
  EXPECT_EQ(status_line_.currentMessage().toStdString(), "item 5");
}

TEST_F(WidgetProgressTest, StepBarGoesToItsWidgetAtOnce) {
  WidgetProgress progress(&step_bar_, &item_bar_, &status_line_);
  StartStepBar(progress, 7);
  progress.SetStepValue(3);
  EXPECT_EQ(step_bar_.maximum(), 7);
  EXPECT_EQ(step_bar_.value(), 3);
  // The step bar is repainted directly, so it is right without a yield and without events being
  // processed.
  EXPECT_EQ(progress.event_rounds(), 0);
}

TEST_F(WidgetProgressTest, AnEmptyItemRangeShowsAnEmptyBarNotABusyOne) {
  WidgetProgress progress(&step_bar_, &item_bar_, &status_line_);
  progress.SetItemMin(0);
  progress.SetItemMax(0);
  progress.SetItemValue(0);
  progress.Finish();
  EXPECT_EQ(item_bar_.minimum(), 0);
  EXPECT_EQ(item_bar_.maximum(), 1);
  EXPECT_EQ(item_bar_.value(), 0);
}

// Passes every call on to the window's progress and notes what its widgets last painted once
// the call has returned: that stays on the screen until the next call, however long the core works
// in between.
class ScreenWatch : public Progress {
 public:
  // What one call left behind: the name of the call, and for the item bar and the status line the
  // state asked for beside the state on the screen.
  struct Seen {
    std::string call;
    std::string bar_set, bar_shown;  // the item bar as the calls have set it, and as painted
    std::string status_set, status_shown;
  };

  // The status starts as the message already on the widget, since a new WidgetProgress leaves that
  // message in place until a text is set.
  ScreenWatch(WidgetProgress& window, QProgressBar& item_bar, QStatusBar& status_line)
      : window_(window),
        item_bar_(&item_bar),
        status_line_(&status_line),
        status_(status_line.currentMessage()) {}

  void SetStepMin(int64_t v) override {
    Note("step.min", v, [&] { window_.SetStepMin(v); });
  }
  void SetStepMax(int64_t v) override {
    Note("step.max", v, [&] { window_.SetStepMax(v); });
  }
  void SetStepValue(int64_t v) override {
    Note("step.value", v, [&] { window_.SetStepValue(v); });
  }
  void SetItemMin(int64_t v) override {
    item_.min = v;
    Note("item.min", v, [&] { window_.SetItemMin(v); });
  }
  void SetItemMax(int64_t v) override {
    item_.max = v;
    Note("item.max", v, [&] { window_.SetItemMax(v); });
  }
  void SetItemValue(int64_t v) override {
    item_.value = v;
    Note("item.value", v, [&] { window_.SetItemValue(v); });
  }
  void SetStatus(std::string_view text) override {
    status_ = QString::fromUtf8(text.data(), qsizetype(text.size()));
    Note("status=" + std::string(text), [&] { window_.SetStatus(text); });
  }
  void Yield() override {
    Note("yield", [&] { window_.Yield(); });
  }

  const std::vector<Seen>& seen() const { return seen_; }

 private:
  template <typename Call>
  void Note(std::string_view name, int64_t value, Call call) {
    Note(std::string(name) + "=" + std::to_string(value), call);
  }
  template <typename Call>
  void Note(std::string name, Call call) {
    // The call has to return before anything is recorded, because the claim under test is that the
    // change is painted by then.
    call();
    // The expected bar is scaled by the same function as the window's, so a difference means a
    // late paint and not a different rounding. The text must have the form that PaintWatch gives,
    // as the two are compared as strings.
    const BarPosition bar = PositionOnBar(item_.min, item_.max, item_.value);
    seen_.push_back(
        {std::move(name), QString("%1 of %2").arg(bar.value).arg(bar.maximum).toStdString(),
         item_bar_.last().toStdString(), status_.toStdString(), status_line_.last().toStdString()});
  }

  WidgetProgress& window_;
  PaintWatch item_bar_;
  PaintWatch status_line_;
  BarState item_;
  QString status_;
  std::vector<Seen> seen_;
};

// The moments of a run after which the core works without yielding: stage 1's first text while
// the log is normalised, every start and reset of the item bar before a counting pass or a loop,
// every new step, the emptying of the work tables and the compaction after it.
bool IsFollowedByWorkWithoutYields(const std::string& previous, const std::string& call) {
  // An empty status counts only right after the text about emptying the tables. An item loop
  // clears its status as well, but there the change may rightly be held until the boundary.
  return call == "status=ログを読み込み中..." || call == "item.value=0" ||
         call.starts_with("step.value=") || call == "status=中間ファイル削除中..." ||
         (previous == "status=中間ファイル削除中..." && call == "status=");
}

TEST_F(WidgetProgressTest, AWholeRunPaintsWhatItSetsOutsideTheItemLoopsAtOnce) {
  TempDir dir;
  CreateDatabaseFile(dir / kDatabaseFileName);
  std::string log;
  for (const char* host : {"www.example.co.jp", "host.sample.ne.jp", "www.example.com"}) {
    log += std::string(host) +
           " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 1 \"-\" \"a\"\r\n";
  }
  WriteFile(dir / "access.log", log);
  item_bar_.setValue(0);  // as the window opens
  for (QWidget* widget : {(QWidget*)&item_bar_, (QWidget*)&status_line_}) {
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));  // painted only once on the screen
  }
  // At 0 each yield paints, while at an hour nearly all of the painting is left to the boundaries.
  // The display must be right at the quiet moments in both cases.
  for (int interval_ms : {0, 3600 * 1000}) {
    // A leftover text makes a missing paint visible. It has to be set before the ScreenWatch is
    // made, which copies the current message.
    status_line_.showMessage("left by an earlier run");
    WidgetProgress window(&step_bar_, &item_bar_, &status_line_, interval_ms);
    ScreenWatch watch(window, item_bar_, status_line_);
    // Both widgets are painted once up front, so the watch has a last paint to report even for
    // calls that change neither of them.
    item_bar_.repaint();
    status_line_.repaint();
    RunPipeline({dir.path(), {}, "127.0.0.1:9"}, watch);
    int moments = 0;
    std::string previous;
    for (const ScreenWatch::Seen& seen : watch.seen()) {
      // The exchange hands over the previous call and stores this one in the same step, so the
      // previous call stays right across the calls that are skipped.
      if (!IsFollowedByWorkWithoutYields(std::exchange(previous, seen.call), seen.call)) continue;
      ++moments;
      const std::string where = seen.call + " with an interval of " + std::to_string(interval_ms);
      EXPECT_EQ(seen.bar_shown, seen.bar_set) << where;
      EXPECT_EQ(seen.status_shown, seen.status_set) << where;
    }
    // The terms follow the order of the cases in IsFollowedByWorkWithoutYields. Without the exact
    // count, a changed status text would match nothing and the loop would pass with fewer checks.
    EXPECT_EQ(moments, 1 + 14 + 9 + 2) << "with an interval of " << interval_ms;
  }
}

}  // namespace
}  // namespace movrel
