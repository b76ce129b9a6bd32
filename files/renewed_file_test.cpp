/*
 * Runs RenewedFile against real files in a temporary directory and checks both the bytes left
 * behind and how they got there. A table of old and new contents goes through Write and Commit,
 * and the file's inode and time of change then show whether it was left alone, appended to or
 * replaced. The other tests destroy an instance without Commit, and give the file a second hard
 * link or reach it through a symbolic link.
 */
#include "files/renewed_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace movrel {
namespace {

using Outcome = RenewedFile::Outcome;

constexpr time_t kPast = 1000000000;  // 2001

struct stat Status(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Lines of 2.5 MiB in all, so that comparing crosses the pieces the old file is read in.
std::string LargeContent() {
  std::string content;
  // 5 << 19 is 2,621,440 bytes, ten times the 1 << 18 that RenewedFile reads at once; the last
  // line goes somewhat over.
  for (int i = 0; content.size() < (size_t{5} << 19); ++i) {
    content += "\"host" + std::to_string(i) + ".example.jp\",\"-\",\"-\",\"GET / HTTP/1.1\"\r\n";
  }
  return content;
}

// `content` in writes of `piece` bytes.
void WriteInPieces(RenewedFile& file, std::string_view content, size_t piece) {
  // Empty content makes no call of Write at all, so Commit alone must then notice that the old
  // file is longer.
  for (size_t at = 0; at < content.size(); at += piece) file.Write(content.substr(at, piece));
}

TEST(RenewedFileTest, EndsWithTheNewBytesAndWritesOnlyWhatDiffers) {
  const std::string large = LargeContent();
  std::string changed = large;
  // Byte 1,572,871 is the eighth of the seventh piece read, so six whole pieces agree before the
  // difference and must be copied from the old file. No line holds a '#', so the byte does change.
  changed[(size_t{3} << 19) + 7] = '#';
  struct Case {
    const char* what;
    // No value means no file, which leads to a replacement; an empty string is a file of length 0,
    // which can be appended to.
    std::optional<std::string> old_content;
    std::string new_content;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"the same bytes again", "a\r\nb\r\n", "a\r\nb\r\n", Outcome::kUnchanged},
      {"bytes after the old ones", "a\r\n", "a\r\nb\r\n", Outcome::kAppended},
      {"an empty file grown", "", "a\r\n", Outcome::kAppended},
      {"a difference within", "a\r\nc\r\n", "a\r\nb\r\n", Outcome::kReplaced},
      {"fewer bytes", "a\r\nb\r\n", "a\r\n", Outcome::kReplaced},
      {"nothing at all", "a\r\n", "", Outcome::kReplaced},
      {"no old file", std::nullopt, "a\r\n", Outcome::kReplaced},
      {"a large file again", large, large, Outcome::kUnchanged},
      {"a large file grown", large, large + "z\r\n", Outcome::kAppended},
      {"a large file changed past its first piece", large, changed, Outcome::kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path path = dir / "access.csv";
    ino_t inode = 0;
    if (c.old_content) {
      WriteFile(path, *c.old_content);
      // A time of change well in the past, which an unchanged file keeps.
      const timespec past[2] = {{kPast, 0}, {kPast, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
      inode = Status(path).st_ino;
    }
    {
      RenewedFile file(path, "access.csv");
      // 65,539 does not divide the 262,144 bytes read at once: the fourth write ends at 262,156,
      // so it is compared across two pieces of the old file.
      WriteInPieces(file, c.new_content, 65536 + 3);
      file.Commit();
      EXPECT_EQ(file.outcome(), c.outcome);
    }
    EXPECT_EQ(ReadFile(path), c.new_content);
    EXPECT_FALSE(std::filesystem::exists(dir / "access.csv.tmp"));
    const struct stat st = Status(path);
    if (c.outcome == Outcome::kUnchanged) {
      EXPECT_EQ(st.st_mtime, kPast);
    }
    if (c.outcome == Outcome::kAppended) {
      EXPECT_EQ(st.st_ino, inode);
    }
    if (c.outcome == Outcome::kReplaced && c.old_content) {
      // The new file is made while the old one still exists, so it cannot have been given the same
      // inode number.
      EXPECT_NE(st.st_ino, inode);
    }
  }
}

TEST(RenewedFileTest, WithoutCommitTheOldFileStaysAsItWas) {
  // Grown by more than is held back before writing, and different.
  for (const std::string& new_content : {"a\r\n" + LargeContent(), std::string("x\r\n")}) {
    SCOPED_TRACE(new_content.size());
    TempDir dir;
    const std::filesystem::path path = dir / "access.csv";
    WriteFile(path, "a\r\n");
    {
      RenewedFile file(path, "access.csv");
      // The long content is partly in the file already when the instance goes, and the destructor
      // cuts it back to 3 bytes. The "x" differs at the first byte, so there it is the .tmp file
      // that must be removed.
      file.Write(new_content);
    }
    EXPECT_EQ(ReadFile(path), "a\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "access.csv.tmp"));
  }
}

// Another name of the file keeps the old content, as with any replacement; a symbolic link stays
// one, and the file it leads to grows.
TEST(RenewedFileTest, KeepsWhatTheFileIsToItsOtherNames) {
  TempDir dir;
  WriteFile(dir / "access.csv", "a\r\n");
  // Two links rule out appending, though the new content merely continues the old.
  ASSERT_EQ(::link((dir / "access.csv").c_str(), (dir / "copy.csv").c_str()), 0);
  {
    RenewedFile file(dir / "access.csv", "access.csv");
    file.Write("a\r\nb\r\n");
    file.Commit();
    EXPECT_EQ(file.outcome(), Outcome::kReplaced);
  }
  EXPECT_EQ(ReadFile(dir / "access.csv"), "a\r\nb\r\n");
  EXPECT_EQ(ReadFile(dir / "copy.csv"), "a\r\n");

  std::filesystem::create_directory(dir / "data");
  WriteFile(dir / "data" / "linked.csv", "a\r\n");
  std::filesystem::create_symlink(dir / "data" / "linked.csv", dir / "linked.csv");
  {
    RenewedFile file(dir / "linked.csv", "linked.csv");
    file.Write("a\r\nb\r\n");
    file.Commit();
    EXPECT_EQ(file.outcome(), Outcome::kAppended);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked.csv"));
  EXPECT_EQ(ReadFile(dir / "data" / "linked.csv"), "a\r\nb\r\n");
}

}  // namespace
}  // namespace movrel
