#include "files/file_replacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "files/text_file.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

void Replace(const std::filesystem::path& path, std::string_view content,
             FileReplacement::Way way = FileReplacement::Way::kRename) {
  FileReplacement replacement(path, ".tmp", path.filename().string());
  FileWriter writer(replacement.fresh());
  writer.Write(content);
  writer.Close();
  replacement.Commit(way);
}

struct stat Status(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(FileReplacementTest, RefusesATargetThatIsNotARegularFileAndWritesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "data");
  std::filesystem::create_directory(dir / "directory");
  ASSERT_EQ(::mkfifo((dir / "data" / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "data" / "fifo", dir / "fifo.html");
  std::vector<std::string> names = {"directory", "fifo.html"};
  // A device of the test's own (only root can make one): a fault here must never replace a
  // device of the system's.
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod((dir / "data" / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    std::filesystem::create_symlink(dir / "data" / "null", dir / "null.html");
    names.push_back("null.html");
  }
  for (const std::string& name : names) {
    try {
      Replace(dir / name, "page");
      ADD_FAILURE() << name << " was replaced";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileWrite);
      EXPECT_EQ(error.what(), std::string(name) + ": not a regular file; it is left as it is");
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "data" / "fifo"));
  const bool root = ::geteuid() == 0;
  if (root) {
    EXPECT_TRUE(std::filesystem::is_character_file(dir / "data" / "null"));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "data"), {}), root ? 2 : 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), root ? 4 : 3);
}

TEST(FileReplacementTest, TheNewFileKeepsTheOldOnesOwnerGroupAndMode) {
  for (FileReplacement::Way way :
       {FileReplacement::Way::kRename, FileReplacement::Way::kExchange}) {
    SCOPED_TRACE(way == FileReplacement::Way::kRename ? "rename" : "exchange");
    TempDir dir;
    std::filesystem::create_directory(dir / "www");
    WriteFile(dir / "www" / "page.html", "old");
    ASSERT_EQ(::chmod((dir / "www" / "page.html").c_str(), 0640), 0);
    // Another user's file, as the web server's; only root may give a file away.
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown((dir / "www" / "page.html").c_str(), 65534, 65534), 0);
    }
    std::filesystem::create_symlink(dir / "www" / "page.html", dir / "access.html");
    Replace(dir / "access.html", "new", way);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "access.html"));
    EXPECT_EQ(ReadFile(dir / "www" / "page.html"), "new");
    struct stat st = Status(dir / "www" / "page.html");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "www"), {}), 1);
    // With nothing to replace yet, the new file is simply moved into place.
    Replace(dir / "www" / "new.html", "first", way);
    EXPECT_EQ(ReadFile(dir / "www" / "new.html"), "first");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "www"), {}), 2);
  }
}

// A file with two names: the page's way rewrites it in place, so both see the new content; the
// default way replaces the name it is given, as for access.csv. In place, a file that cannot
// grow to the new length fails before any of its old content is overwritten.
TEST(FileReplacementTest, InPlaceWhereNeededKeepsTheFileAndItsOldContentOnFailure) {
  TempDir dir;
  const std::string old(100, 'o');
  WriteFile(dir / "page.html", old);
  std::filesystem::create_hard_link(dir / "page.html", dir / "other.html");
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 1;
    {
      FileReplacement replacement(dir / "page.html", ".tmp", "page.html",
                                  FileReplacement::InPlace::kWhereNeeded);
      FileWriter writer(replacement.fresh());
      writer.Write(std::string(1000, 'n'));
      writer.Close();
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{500, 500};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        replacement.Commit();
      } catch (const Error& error) {
        if (replacement.in_place() &&
            error.what() == std::string("page.html: cannot write: File too large")) {
          code = 0;
        }
      }
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir / "other.html"), old);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"other.html", "page.html"}));

  Replace(dir / "page.html", "csv");
  EXPECT_EQ(ReadFile(dir / "page.html"), "csv");
  EXPECT_EQ(ReadFile(dir / "other.html"), old);
}

}  // namespace
}  // namespace movrel
