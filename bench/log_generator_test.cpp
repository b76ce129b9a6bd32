// The comparison hands a log out in pieces (a growing log, the lines after a stored history):
// those pieces must be exactly the bytes of the whole log.
#include "bench/log_generator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/temp_dir.h"

namespace movrel::bench {
namespace {

LogShape SmallShape(uint64_t seed) {
  LogShape shape;
  shape.lines = 3'000;
  shape.hosts = 200;
  shape.domains = 60;
  shape.seed = seed;
  return shape;
}

std::string Written(const LogShape& shape, int64_t first_line = 0) {
  TempDir dir;
  WriteBenchLog(dir / "access.log", shape, first_line);
  return ReadFile(dir / "access.log");
}

TEST(LogGenerator, PiecesJoinToTheWholeLog) {
  const LogShape whole = SmallShape(7);
  const std::string bytes = Written(whole);
  LogShape start = whole;
  start.lines = 1'234;
  const std::string head = Written(start);
  const std::string rest = Written(whole, start.lines);
  EXPECT_EQ(head + rest, bytes);
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 1'234);
  EXPECT_EQ(Written(whole, whole.lines), "");
}

TEST(LogGenerator, TheSeedAloneChangesTheBytes) {
  EXPECT_EQ(Written(SmallShape(7)), Written(SmallShape(7)));
  EXPECT_NE(Written(SmallShape(7)), Written(SmallShape(8)));
}

}  // namespace
}  // namespace movrel::bench
