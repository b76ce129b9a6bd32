#include "convert/normalised_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

struct Line {
  std::string text;
  bool too_long;
  bool operator==(const Line&) const = default;
};

// The lines as LineReader reads them back from the normalised copy written to `copy`.
std::vector<Line> ReadLines(LogFiles& files, const std::filesystem::path& copy) {
  NormaliseLog(files, copy);
  LineReader reader(copy);
  std::vector<Line> lines;
  std::string_view line;
  while (reader.Next(line)) lines.push_back({std::string(line), reader.last_line_too_long()});
  return lines;
}

std::vector<Line> PieceLines(LogFiles& files, int threads, size_t piece_bytes) {
  std::vector<Line> lines;
  ProcessNormalisedLog<LogPieceBatch>(
      files, false, threads, [](LogPieceBatch&) {},
      [&lines](LogPieceBatch& batch) {
        for (size_t i = 0; i < batch.size(); ++i) {
          EXPECT_EQ(batch.line_number(i), static_cast<int64_t>(lines.size()) + 1);
          lines.push_back({std::string(batch.line(i)), batch.too_long[i]});
        }
      },
      piece_bytes);
  return lines;
}

// The normaliser's rules on lines whose result is known, read whole and in pieces of one byte: a
// chunk of nothing but spaces is dropped, the spaces before a line's content are kept, and every
// LF inside a chunk ends a line of its own.
TEST(NormalisedLogTest, KeepsTheSpacesBeforeContentAndDropsBlankChunks) {
  const struct {
    const char* log;
    std::vector<std::string> lines;
  } kCases[] = {
      {"  a\r\n", {"  a"}},
      {"   \r\n\rb  \r", {"b  "}},
      {"a\n  b\r\n", {"a", "  b"}},
      {" \n x", {" ", " x"}},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    WriteFile(dir / "access.log", c.log);
    LogFiles files({{dir / "access.log", "access.log"}});
    std::vector<Line> expected;
    for (const std::string& text : c.lines) expected.push_back({text, false});
    EXPECT_EQ(ReadLines(files, dir / "access.tmp"), expected) << c.log;
    EXPECT_EQ(PieceLines(files, 0, 1), expected) << c.log;
  }
}

// The log changes between the counting and the conversion: the conversion reads the bytes that
// were counted, from the file that was counted, or fails when they are gone.
TEST(NormalisedLogTest, TheSecondReadingGivesWhatTheFirstFoundOrFails) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    std::vector<std::string> lines;  // empty: fails
  } kCases[] = {
      {"unchanged", [](const auto&) {}, {"a", "b"}},
      {"appended to, ending mid-line",
       [](const auto& p) { WriteFile(p, std::string("a\r\nb\r\nc\r\nd")); },
       {"a", "b"}},
      {"renamed, a new one under its name",
       [](const auto& p) {
         std::filesystem::rename(p, p.string() + ".1");
         WriteFile(p, "new\r\n");
       },
       {"a", "b"}},
      {"truncated", [](const auto& p) { WriteFile(p, "a\r\n"); }, {}},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const std::filesystem::path log = dir / "access.log";
    WriteFile(log, "a\r\nb\r\n");
    LogFiles files({{log, "access.log"}});
    EXPECT_EQ(CountNormalisedLines(files), 2) << c.what;
    c.change(log);  // WriteFile writes in place: the same file
    if (c.lines.empty()) {
      try {
        PieceLines(files, 0, kLogPieceBytes);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "access.log: changed while it was read") << c.what;
      }
    } else {
      std::vector<Line> expected;
      for (const std::string& text : c.lines) expected.push_back({text, false});
      EXPECT_EQ(PieceLines(files, 0, kLogPieceBytes), expected) << c.what;
    }
  }
}

// The log cut into pieces and normalised apart gives the lines of the one normaliser that reads
// it through, however the cuts fall: between a CR and its LF, inside runs of spaces, right after
// a bare LF, in a line longer than a piece or than kMaxLineBytes, at the ends of files. So does
// the count in stretches.
TEST(LogPiecesTest, GiveTheLinesOfTheWholeReading) {
  std::mt19937 random(7);
  const std::string alphabet = "ab  \r\n";
  for (int round = 0; round < 40; ++round) {
    TempDir dir;
    std::vector<LogInput> inputs;
    for (int file = 0; file < 1 + round % 3; ++file) {
      std::string log;
      const size_t size = random() % 3000;
      for (size_t i = 0; i < size; ++i) log += alphabet[random() % alphabet.size()];
      if (round % 10 == 9) log.insert(random() % (log.size() + 1), kMaxLineBytes + 5, 'x');
      if (round % 10 == 8) log.insert(random() % (log.size() + 1), 2000, ' ');
      const std::filesystem::path path = dir / ("access" + std::to_string(file) + ".log");
      WriteFile(path, log);
      inputs.push_back({path, path.filename().string()});
    }
    LogFiles files(inputs);
    const int64_t counted = CountNormalisedLines(files);
    const std::vector<Line> expected = ReadLines(files, dir / "access.tmp");
    ASSERT_EQ(static_cast<int64_t>(expected.size()), counted);
    for (int64_t stretch_bytes : {1, 2, 3, 7, 64, 1000}) {
      EXPECT_EQ(CountNormalisedLines(files, 3, stretch_bytes), counted)
          << "round " << round << ", stretches of " << stretch_bytes;
    }
    for (size_t piece_bytes : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, kLogPieceBytes}) {
      for (int threads : {0, 3}) {
        EXPECT_EQ(PieceLines(files, threads, piece_bytes), expected)
            << "round " << round << ", pieces of " << piece_bytes << ", " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace movrel
