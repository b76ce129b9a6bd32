/*
 * Checks the conversion between stored times and seconds in both directions, with known values
 * around leap days and the ends of the range, and with a walk through the years.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>

namespace movrel {
namespace {

TEST(DateTimeTest, StoredTimesAndTheirSeconds) {
  const std::pair<const char*, int64_t> kTimes[] = {
      {"1970-01-01 00:00:00", 0},          {"1969-12-31 23:59:59", -1},
      {"2000-02-29 12:34:56", 951827696},  {"2001-03-01 00:00:00", 983404800},
      {"2024-12-31 23:59:59", 1735689599}, {"9999-12-31 23:59:59", 253402300799},
  };
  for (const auto& [text, seconds] : kTimes) {
    EXPECT_EQ(StoredTimeSeconds(text), seconds) << text;
    // StoredTimeText takes no negative seconds, so the time before 1970 is checked in one
    // direction only.
    if (seconds >= 0) {
      EXPECT_EQ(StoredTimeText(seconds), text) << seconds;
    }
  }
  for (const char* other : {"", "2024-01-01", "2024-01-01T00:00:00", "2024-01-01 00:00:0x",
                            "2024/01/01 00:00:00", " 2024-01-01 00:00:0"}) {
    EXPECT_EQ(StoredTimeSeconds(other), std::nullopt) << other;
  }
}

TEST(DateTimeTest, LaterSecondsGiveLaterTexts) {
  std::string before = StoredTimeText(0);
  // Each step is 367 days less 366 seconds, so date and time of day both shift; about 8,000 steps
  // reach the year 9999.
  for (int64_t seconds = 86399; seconds < 253402300799; seconds += 86399 * 367 + 1) {
    const std::string text = StoredTimeText(seconds);
    EXPECT_LT(before, text) << seconds;
    EXPECT_EQ(StoredTimeSeconds(text), seconds) << text;
    before = text;
  }
}

}  // namespace
}  // namespace movrel
