/*
 * Checks the line reader, the block reader and the file writer against real files in a temporary
 * directory, mostly at the edges of their buffers. The line tests write a content and compare what
 * comes back, either as shapes from a shared helper or with a second reader that starts at the
 * beginning. Their sizes derive from kReadBlockSize and kMaxLineBytes, so the edges move with
 * those constants. The remaining tests cover which files are refused and what happens to a link.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// Each line as its length and first byte, with "!" for one too long to return; a line of a
// million bytes would make a failure unreadable.
std::vector<std::string> LineShapes(const std::string& content) {
  TempDir dir;
  WriteFile(dir / "file", content);
  LineReader reader(dir / "file");
  std::vector<std::string> shapes;
  std::string_view line;
  while (reader.Next(line)) {
    // This line's shape is not pushed yet, hence the plus one; a line too long to return takes a
    // number too.
    EXPECT_EQ(reader.line_number(), static_cast<int64_t>(shapes.size() + 1));
    if (reader.last_line_too_long()) {
      shapes.push_back("!");
    } else {
      // substr rather than front, as an empty line has no first byte: it becomes "0", while "b"
      // becomes "1b".
      shapes.push_back(std::to_string(line.size()) + std::string(line.substr(0, 1)));
    }
  }
  return shapes;
}

std::string Repeat(char c, size_t count) { return std::string(count, c); }

TEST(LineReaderTest, LineEndsAcrossTheBlockBoundary) {
  const size_t block = kReadBlockSize;
  // 262143 bytes, so the character appended next is the last of the first block. A CR there sets
  // skip_lf_, which drops only a LF opening the second block: in "\r\r\nb" the second CR stays and
  // ends an empty line.
  const std::string a = Repeat('a', block - 1);
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> shapes;
  } kCases[] = {
      {"CR LF split between blocks", a + "\r\nb\r\n", {std::to_string(block - 1) + "a", "1b"}},
      {"lone CR ending a block", a + "\rb\r\n", {std::to_string(block - 1) + "a", "1b"}},
      {"CR ending a block ending the file", a + "\r", {std::to_string(block - 1) + "a"}},
      {"CR, then an empty line", a + "\r\r\nb", {std::to_string(block - 1) + "a", "0", "1b"}},
      {"a line exactly a block long", a + "a\r\nb", {std::to_string(block) + "a", "1b"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(LineShapes(c.content), c.shapes) << c.name;
}

// Reading on after the lines a merge has read already gives the lines, and their numbers, that
// reading from the start gives after them.
TEST(LineReaderTest, StartsAfterLinesAlreadyRead) {
  const std::string a = Repeat('a', kReadBlockSize - 2);
  const struct {
    const char* name;
    std::string content;
    uint64_t bytes;
    int64_t lines;
  } kCases[] = {
      {"after CR LF", "x\r\ny\r\nz", 3, 1},
      {"after a lone CR", "x\ry\r\nz", 2, 1},
      {"after the CR of a CR LF", "x\r\ny\r\nz", 2, 1},
      {"after the CR of a CR LF across blocks", a + "\r\ny\r\nz", a.size() + 1, 1},
      {"after the last line", "x\r\ny\r\n", 6, 2},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    WriteFile(dir / "file", c.content);
    std::vector<std::pair<int64_t, std::string>> from_start, resumed;
    LineReader whole(dir / "file"), after(dir / "file");
    std::string_view line;
    while (whole.Next(line)) {
      if (whole.line_number() > c.lines) from_start.emplace_back(whole.line_number(), line);
    }
    ASSERT_TRUE(after.StartAfter(c.bytes, c.lines)) << c.name;
    while (after.Next(line)) resumed.emplace_back(after.line_number(), line);
    EXPECT_EQ(resumed, from_start) << c.name;
  }
  // Seek looks at the two signature bytes alone and decompresses nothing, so the invalid rest
  // raises no error.
  WriteFile(dir / "file", "\x1f\x8b not a plain file");
  EXPECT_FALSE(LineReader(dir / "file").StartAfter(3, 1));
}

TEST(LineReaderTest, LinesLongerThanTheBoundAreReportedNotHeld) {
  const std::string longest = Repeat('m', kMaxLineBytes);
  const std::string too_long = Repeat('t', 3 * kMaxLineBytes);
  EXPECT_EQ(LineShapes("x\r\n" + too_long + "\r\ny\r" + longest + "\r\nz"),
            (std::vector<std::string>{"1x", "!", "1y", std::to_string(kMaxLineBytes) + "m", "1z"}));
  // Without an end at the end of the file, and followed by a CR LF split across blocks.
  EXPECT_EQ(LineShapes("x\r" + too_long), (std::vector<std::string>{"1x", "!"}));
  // Four blocks hold exactly kMaxLineBytes, which is not yet over the bound, so nothing is
  // dropped. The fifth brings the last byte and the CR, and TakeLine finds the line whole but one
  // byte too long.
  EXPECT_EQ(LineShapes(Repeat('t', kMaxLineBytes + 1) + "\r\nb"),
            (std::vector<std::string>{"!", "1b"}));
}

TEST(BlockReaderTest, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: opening must not block
  std::filesystem::create_symlink("/dev/zero", dir / "endless");
  for (const char* name : {"directory", "fifo", "endless"}) {
    try {
      BlockReader reader(dir / name);
      ADD_FAILURE() << name << " was opened";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileRead);
      EXPECT_EQ(error.what(), std::string(name) + ": not a regular file; it is not read");
    }
    EXPECT_THROW(RequireRegularFile(dir / name), Error) << name;
  }
  WriteFile(dir / "file", "x");
  std::filesystem::create_symlink(dir / "file", dir / "link");
  EXPECT_NO_THROW(RequireRegularFile(dir / "link"));
}

TEST(FileWriterTest, ReplacesALinkOfItsNameInsteadOfWritingThroughIt) {
  TempDir dir;
  WriteFile(dir / "victim", "precious");
  std::filesystem::create_symlink(dir / "victim", dir / "work");
  FileWriter writer(dir / "work");
  writer.Write("new");
  // Needed before the file is read back: until then the three bytes may sit in the writer's
  // buffer.
  writer.Close();
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "work"));
  EXPECT_EQ(ReadFile(dir / "work"), "new");
}

}  // namespace
}  // namespace movrel
