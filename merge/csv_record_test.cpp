/*
 * Checks that a line of text becomes a record or a precise refusal. Whole lines go through
 * ReadCsvRecord, which splits them, reads the time and then the two numbers, so each refused line
 * shows the first step that fails. Times are also given to ParseCsvTime directly, for calendar
 * edge cases.
 */
#include "merge/csv_record.h"

#include <gtest/gtest.h>

#include "base/date_time.h"

namespace movrel {
namespace {

TEST(CsvRecordTest, ReadsRecordsBackAsTheirNineFields) {
  AccessRecord r;
  // The quoted commas stay inside their items, and the unquoted 1.5, with a space before its
  // comma, is read as 2.
  ASSERT_EQ(
      ReadCsvRecord(
          R"~("h, x","-","","10/Oct/2000 13:55:36","GET / HTTP/1.0",200,1.5 ,"-","A, B")~", r),
      "");
  EXPECT_EQ(r.host, "h, x");
  EXPECT_EQ(r.remote_user, "");
  EXPECT_EQ(r.time, "2000-10-10 13:55:36");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.bytes_sent, 2);
  EXPECT_EQ(r.user_agent, "A, B");
}

// The second line's trailing comma opens an empty tenth item, and 2,00 without quotes splits into
// two. 2147483648 is one more than the largest 32-bit integer.
TEST(CsvRecordTest, ExplainsWhyALineIsNoRecord) {
  const struct {
    const char* line;
    const char* problem;
  } kCases[] = {
      {R"~("h","-","-","10/Oct/2000 13:55:36","GET",200,5,"-")~",
       "the line does not hold nine items"},
      {R"~("h","-","-","10/Oct/2000 13:55:36","GET",200,5,"-","a",)~",
       "the line does not hold nine items"},
      {R"~("h"x","-","-","10/Oct/2000 13:55:36","GET",200,5,"-","a")~",
       "the line does not hold nine items"},
      {R"~("h","-","-","10/Oct/2000 13:55:36","GET",2,00,5,"-","a")~",
       "the line does not hold nine items"},
      {R"~("h","-","-","31/Feb/2000 13:55:36","GET",200,5,"-","a")~",
       "the time \"31/Feb/2000 13:55:36\" is not a date-time"},
      {R"~("h","-","-","10/Oct/2000 24:00:00","GET",200,5,"-","a")~",
       "the time \"10/Oct/2000 24:00:00\" is not a date-time"},
      {R"~("h","-","-","10/Xyz/2000 13:55:36","GET",200,5,"-","a")~",
       "the time \"10/Xyz/2000 13:55:36\" is not a date-time"},
      {R"~("h","-","-","10/Oct/2000 ","GET",200,5,"-","a")~",
       "the time \"10/Oct/2000 \" is not a date-time"},
      {R"~("h","-","-","10/Oct/2000 13:55:36","GET",2147483648,5,"-","a")~",
       "the status \"2147483648\" does not fit in 32 bits"},
      {R"~("h","-","-","10/Oct/2000 13:55:36","GET",200,99999999999999999999,"-","a")~",
       "the bytes sent \"99999999999999999999\" do not fit in 64 bits"},
  };
  for (const auto& c : kCases) {
    AccessRecord r;
    // The line is printed on a mismatch, since the loop alone would not tell which case failed.
    EXPECT_EQ(ReadCsvRecord(c.line, r), c.problem) << c.line;
  }
}

TEST(CsvRecordTest, TimesAreRealDatesInAnyMonthCase) {
  EXPECT_EQ(ParseCsvTime("29/FEB/2000 23:59:59"), "2000-02-29 23:59:59");
  EXPECT_EQ(ParseCsvTime("29/feb/1900 00:00:00"), "");  // 1900 is no leap year
  EXPECT_EQ(ParseCsvTime("01/Jan/0000 00:00:00"), "");
  // The ISO form that ParseCsvTime returns is also what DisplayTime takes; it shows the date with
  // slashes.
  EXPECT_EQ(DisplayTime("2000-10-10 13:55:36"), "2000/10/10 13:55:36");
}

}  // namespace
}  // namespace movrel
