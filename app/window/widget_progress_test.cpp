#include "app/window/widget_progress.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QStatusBar>
#include <climits>

namespace movrel {
namespace {

TEST(PositionOnBarTest, MapsEveryRangeOntoAnIntBarThatIsNeverBusy) {
  struct Case {
    int64_t min, max, value;
    int maximum, shown;
  };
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
    ItemLoop loop(progress, 5);
    for (int item = 1; item <= 5; ++item) {
      loop.Advance();
      progress.SetStatus("item " + std::to_string(item));
      progress.Yield();
    }
    progress.SetStatus("");
  }

  QProgressBar step_bar_;
  QProgressBar item_bar_;
  QStatusBar status_line_;
};

TEST_F(WidgetProgressTest, YieldsWithinTheIntervalAreOwedAndPaidAtTheStageBoundary) {
  WidgetProgress progress(&step_bar_, &item_bar_, &status_line_, 3600 * 1000);
  RunItemLoop(progress);
  EXPECT_EQ(progress.event_rounds(), 1);  // only the first yield processed events
  EXPECT_EQ(item_bar_.value(), 1);
  EXPECT_EQ(status_line_.currentMessage().toStdString(), "item 1");

  ResetItemBar(progress);  // the boundary shows the last item before the reset
  EXPECT_EQ(progress.event_rounds(), 2);
  EXPECT_EQ(item_bar_.maximum(), 6);
  EXPECT_EQ(item_bar_.value(), 5);

  progress.Finish();
  EXPECT_EQ(item_bar_.maximum(), 100);
  EXPECT_EQ(item_bar_.value(), 0);
  EXPECT_TRUE(status_line_.currentMessage().isEmpty());
}

TEST_F(WidgetProgressTest, WithoutAnIntervalEveryYieldProcessesEvents) {
  WidgetProgress progress(&step_bar_, &item_bar_, &status_line_, 0);
  RunItemLoop(progress);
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

}  // namespace
}  // namespace movrel
