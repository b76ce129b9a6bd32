#include "intake/normalised_log.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

std::vector<std::string> ReadAll(NormalisedLogReader& reader) {
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

// The log changes between the counting and the conversion: the conversion reads the bytes that
// were counted, from the file that was counted, or fails when they are gone.
TEST(NormalisedLogReaderTest, ReadsTheLogAsItsFirstReadingFoundItOrFails) {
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
    NormalisedLogReader reader(files);
    if (c.lines.empty()) {
      try {
        ReadAll(reader);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "access.log: changed while it was read") << c.what;
      }
    } else {
      EXPECT_EQ(ReadAll(reader), c.lines) << c.what;
    }
  }
}

}  // namespace
}  // namespace movrel
