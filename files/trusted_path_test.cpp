/*
 * Builds small trees of directories and symbolic links in a temporary directory and compares the
 * paths the two checks return with the expected ones. Refusals are tested by catching Error and
 * reading its fields, with ADD_FAILURE marking a call that returned instead. The links are made by
 * the running user, so a refusal over a link's foreign owner is not exercised.
 */
#include "files/trusted_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "testing/temp_dir.h"

namespace movrel {
namespace {

// Links are followed as the kernel follows them, also to a name that does not exist yet.
TEST(TrustedPathTest, FollowsLinksToWhereTheKernelWouldAndToNamesNotYetMade) {
  TempDir dir;
  // The expected paths are built on the real path, so a link above the temporary directory cannot
  // make them differ from the results.
  const std::filesystem::path top = std::filesystem::canonical(dir.path());
  std::filesystem::create_directories(top / "deep" / "inner");
  std::filesystem::create_directory(top / "sub");
  // With this link, inner/../x.html is deep/x.html; dropping ".." as text before following the
  // link would give x.html in top.
  std::filesystem::create_symlink("deep/inner", top / "inner");
  std::filesystem::create_symlink("sub/second", top / "first");
  std::filesystem::create_symlink("../page.html", top / "sub" / "second");
  std::filesystem::create_symlink(top / "inner" / "missing.html", top / "absolute");
  const struct {
    std::filesystem::path path, followed;
  } kCases[] = {
      {top / "sub", top / "sub"},
      {top / "first", top / "page.html"},
      {top / "inner" / ".." / "x.html", top / "deep" / "x.html"},
      {top / "absolute", top / "deep" / "inner" / "missing.html"},
      {top / "sub" / "." / "second", top / "page.html"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FollowTrustedLinks(c.path, ErrorKind::kFileRead, "x"), c.followed) << c.path;
  }
  // No link met: the path as given, relative or not.
  EXPECT_EQ(FollowTrustedLinks("no/such/file", ErrorKind::kFileRead, "x"), "no/such/file");

  std::filesystem::create_symlink("loop.b", top / "loop.a");
  std::filesystem::create_symlink("loop.a", top / "loop.b");
  try {
    // Passes kFileWrite, unlike the calls above, to show that the error carries the caller's kind.
    FollowTrustedLinks(top / "loop.a", ErrorKind::kFileWrite, "loop.a");
    ADD_FAILURE() << "a loop was followed";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kFileWrite);
    EXPECT_EQ(error.errno_value(), ELOOP);
  }
}

TEST(TrustedPathTest, AnOwnDirectoryIsNamedAsGivenOrByItsRealPathAndOthersMayNotWriteInIt) {
  TempDir dir;
  const std::filesystem::path top = std::filesystem::canonical(dir.path());
  // Made with mode 0777 less the umask, so the calls that must succeed need a umask that denies
  // others writing.
  std::filesystem::create_directory(top / "own");
  std::filesystem::create_symlink("own", top / "link");
  EXPECT_EQ(RequireOwnDirectory(top / "own"), top / "own");
  // Path comparison tells "own/" from "own", so this checks that the trailing slash is kept.
  EXPECT_EQ(RequireOwnDirectory(top / "own" / ""), top / "own" / "");
  EXPECT_EQ(RequireOwnDirectory(top / "link"), top / "own");
  // The sticky bit keeps others from renaming what is not theirs, not from making new names.
  for (const auto mode : {0777, 01777, 0757}) {
    // Sets the mode exactly, whatever the umask; 0757 leaves the group without write permission,
    // so there the bit for others alone must cause the refusal.
    std::filesystem::permissions(top / "own", std::filesystem::perms(mode));
    try {
      RequireOwnDirectory(top / "own");
      ADD_FAILURE() << std::oct << mode << " was taken";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFileRead);
      EXPECT_EQ(error.subject(), (top / "own").string());
      EXPECT_EQ(error.detail().rfind("every user may write in the directory", 0), 0u)
          << error.detail();
    }
  }
}

}  // namespace
}  // namespace movrel
