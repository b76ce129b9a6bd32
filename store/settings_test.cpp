/*
 * Takes one fresh database through reads, adds and removals of settings, each step relying on the
 * rows the earlier ones left.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include "store/schema.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

TEST(SettingsTest, ValuesRoundTripAndAFreshStoreHasNoTable) {
  TempDir dir;
  CreateDatabaseFile(dir.path() / kDatabaseFileName);
  Database db = Database::Open(dir.path() / kDatabaseFileName);
  EXPECT_TRUE(SettingValues(db, "hide").empty());
  EXPECT_FALSE(RemoveSetting(db, "hide", "a.jp"));
  // Checked before the first add, so a count of 0 shows that neither the read nor the removal made
  // the table.
  EXPECT_EQ(db.QueryInteger("select count(*) from sqlite_schema where name = 'setting'"), 0);

  // b.jp goes in before a.jp, so the sorted list expected below differs from insertion order.
  EXPECT_TRUE(AddSetting(db, "hide", "b.jp"));
  EXPECT_TRUE(AddSetting(db, "hide", "a.jp"));
  EXPECT_FALSE(AddSetting(db, "hide", "a.jp"));
  EXPECT_TRUE(AddSetting(db, "robots", "hide"));
  EXPECT_EQ(SettingValues(db, "hide"), (std::vector<std::string>{"a.jp", "b.jp"}));
  EXPECT_TRUE(HasSetting(db, "robots", "hide"));
  EXPECT_FALSE(HasSetting(db, "robots", "show"));
  EXPECT_TRUE(RemoveSetting(db, "hide", "a.jp"));
  EXPECT_EQ(SettingValues(db, "hide"), (std::vector<std::string>{"b.jp"}));
}

}  // namespace
}  // namespace movrel
