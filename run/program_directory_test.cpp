/*
 * Checks which directory is chosen for the program's files and what a first start creates there.
 * The choice is a pure function of its inputs, so those tests fill them by hand and touch neither
 * environment nor disk. The creation tests work on real directories below a TempDir.
 */
#include "run/program_directory.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "store/database.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

struct Case {
  const char* what;
  bool writable;
  const char* movrel_home;
  const char* xdg_data_home;
  const char* home;
  const char* expected;
  bool per_user;
};

TEST(ChooseProgramDirectoryTest, FollowsTheRule) {
  const Case cases[] = {
      {"writable: beside the executable", true, "", "", "/home/u", "/opt/m", false},
      {"writable, MOVREL_HOME wins", true, "/srv/m", "", "/home/u", "/srv/m", false},
      {"unwritable: the data directory", false, "", "", "/home/u", "/home/u/.local/share/movrel",
       true},
      {"unwritable, XDG_DATA_HOME", false, "", "/data", "/home/u", "/data/movrel", true},
      {"unwritable, relative XDG_DATA_HOME ignored", false, "", "data", "/home/u",
       "/home/u/.local/share/movrel", true},
      {"unwritable, MOVREL_HOME wins", false, "/srv/m", "/data", "/home/u", "/srv/m", false},
  };
  for (const Case& c : cases) {
    // Filled by position, so the order must follow the fields of ProgramDirectoryInputs; the last
    // three are all strings, and a swap among them would still compile.
    ProgramDirectoryInputs inputs{"/opt/m", c.writable, c.movrel_home, c.xdg_data_home, c.home};
    ProgramDirectory chosen = ChooseProgramDirectory(inputs);
    EXPECT_EQ(chosen.path, c.expected) << c.what;
    EXPECT_EQ(chosen.per_user, c.per_user) << c.what;
  }
}

TEST(ChooseProgramDirectoryTest, NoHomeForTheDataDirectoryIsAnError) {
  EXPECT_THROW(ChooseProgramDirectory({"/usr/bin", false, "", "", ""}), Error);
  // An absolute XDG_DATA_HOME is returned before the home is looked at, so an empty home is an
  // error only without one.
  EXPECT_EQ(ChooseProgramDirectory({"/usr/bin", false, "", "/data", ""}).path, "/data/movrel");
}

TEST(CreateOnFirstStartTest, MakesAMissingDataDirectoryWithAnEmptyDatabaseOnce) {
  TempDir dir;
  // `share` is missing as well, so both levels have to be made.
  const ProgramDirectory data{dir / "share" / "movrel", true};
  EXPECT_TRUE(CreateOnFirstStart(data));
  Database db = Database::Open(data.path / "movrel.mdb");
  // The count also needs the `domain` table to exist, which a bare empty file would not have.
  EXPECT_EQ(db.QueryInteger("select count(*) from domain"), 0);
  db.Close();
  EXPECT_FALSE(CreateOnFirstStart(data));  // the second start finds it there

  // A directory the user chose is never made: a missing one stays an error of the run.
  EXPECT_FALSE(CreateOnFirstStart({dir / "chosen", false}));
  EXPECT_FALSE(std::filesystem::exists(dir / "chosen"));
}

TEST(CreateOnFirstStartTest, AnExistingDataDirectoryIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "movrel");
  EXPECT_FALSE(CreateOnFirstStart({dir / "movrel", true}));
  // The directory's existence alone decides: one without a database does not get one here.
  EXPECT_FALSE(std::filesystem::exists(dir / "movrel" / "movrel.mdb"));
}

}  // namespace
}  // namespace movrel
