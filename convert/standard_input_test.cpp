#include "convert/standard_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "files/text_file.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// A pipe whose writing end gets `bytes` from a thread of its own, then closes.
class Pipe {
 public:
  explicit Pipe(std::string bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t written = ::write(fds_[1], bytes.data() + at, bytes.size() - at);
        if (written <= 0) break;
        at += static_cast<size_t>(written);
      }
      ::close(fds_[1]);
    });
  }
  ~Pipe() {
    writer_.join();
    ::close(fds_[0]);
  }
  int reading_end() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

// A pipe gives its bytes once; the copy gives them as often as it is read, is the user's alone,
// and goes with the object. What stood at its name is replaced, never written through.
TEST(StandardInputCopyTest, CopiesThePipeOnceThroughNoLinkAndRemovesIt) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 40000; ++i) bytes += "line " + std::to_string(i) + "\n";  // many blocks
  WriteFile(dir / "victim", "keep");
  std::filesystem::create_symlink(dir / "victim", dir / kStandardInputFileName);
  {
    Pipe pipe(bytes);
    StandardInputCopy copy(dir / kStandardInputFileName, pipe.reading_end());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / kStandardInputFileName)) << "copied on demand";
    const std::filesystem::path& path = copy.Path();
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(copy.Path(), path);
    EXPECT_EQ(ReadFile(copy.Path()), bytes);
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / kStandardInputFileName));
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  // A copy an interrupted run left goes with the next one, read or not.
  WriteFile(dir / kStandardInputFileName, "left");
  { StandardInputCopy unused(dir / kStandardInputFileName); }
  EXPECT_FALSE(std::filesystem::exists(dir / kStandardInputFileName));
}

}  // namespace
}  // namespace movrel
