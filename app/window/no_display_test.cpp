// The window program started where there is no display to open it on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace movrel {
namespace {

TEST(NoDisplayTest, SaysSoAndExitsOne) {
  TempDir output;
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM MOVREL_NAMESERVER=127.0.0.1:9 "
      "MOVREL_HOME=" +
      output.path().string() + " " MOVREL_WINDOW_PATH " 2>" + (output / "err").string() +
      " </dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(output / "err"), "movrel: no display: set DISPLAY or use movrel-cli\n");
  // A platform that needs no display is one: the program starts (and saves its picture).
  const std::string offscreen =
      "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "
      "MOVREL_NAMESERVER=127.0.0.1:9 MOVREL_HOME=" +
      output.path().string() + " " MOVREL_WINDOW_PATH " --screenshot " +
      (output / "window.png").string() + " 2>/dev/null";
  EXPECT_EQ(std::system(offscreen.c_str()), 0);
}

}  // namespace
}  // namespace movrel
