/*
 * Checks when CompactDatabaseFile rewrites a store and what has to survive the rewrite. The
 * fixture gives each test its own directory with a closed store that is mostly free pages and
 * holds one row to look for afterwards. The tests note size, inode, bytes or mode, compact, and
 * compare. Those for the two thresholds build further stores beside it, just under or at a limit.
 */
#include "run/compaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/database.h"
#include "store/schema.h"
#include "testing/stage_fixture.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

class CompactionTest : public ::testing::Test {
 protected:
  // hex() doubles 400 random bytes to 800 characters, so 2000 rows leave about 1.6 million bytes
  // free once deleted, above the 1 MiB minimum.
  void SetUp() override {
    CreateDatabaseFile(path_);
    Database db = Database::Open(path_);
    db.Execute("insert into domaintmp (domain) values ('kept')");
    // Fill and empty a table so that there is free space to compact away.
    db.Execute(
        "insert into nametmp (ip, host) select hex(randomblob(400)), 'x' from"
        " (with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)"
        " select i from n)");
    db.Execute("delete from nametmp");
    db.Close();
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  std::filesystem::path path_ = dir_ / "movrel.mdb";
};

TEST_F(CompactionTest, CompactsInPlaceKeepingTheFileAndOtherConnections) {
  Database owner = Database::Open(path_);  // the owner's session, open across the compaction
  // Makes this connection read the store before its pages are moved.
  EXPECT_EQ(owner.QueryInteger("select count(*) from domaintmp"), 1);
  ino_t inode = Inode(path_);
  auto size_before = std::filesystem::file_size(path_);
  EXPECT_EQ(CompactDatabaseFile(path_), "");
  // A journal or temporary file left behind would appear as a second name.
  EXPECT_EQ(Files(), std::vector<std::string>{"movrel.mdb"});
  EXPECT_LT(std::filesystem::file_size(path_), size_before);
  EXPECT_EQ(Inode(path_), inode);
  // Had the store been replaced by a new file, this row would go to the old inode and the count
  // below would be 1.
  owner.Execute("insert into domaintmp (domain) values ('edited')");
  Database db = Database::Open(path_);
  EXPECT_EQ(db.QueryInteger("select count(*) from domaintmp where domain in ('kept', 'edited')"),
            2);
}

// An owner's WAL file is compacted through its WAL and stays a WAL file.
TEST_F(CompactionTest, CompactsAWalFileAndKeepsItSo) {
  Database::Open(path_).Execute("PRAGMA journal_mode=WAL");
  auto size_before = std::filesystem::file_size(path_);
  EXPECT_EQ(CompactDatabaseFile(path_), "");
  // SQLite removes the -wal and -shm files when the last connection closes.
  EXPECT_EQ(Files(), std::vector<std::string>{"movrel.mdb"});
  EXPECT_LT(std::filesystem::file_size(path_), size_before);
  Database db = Database::Open(path_);
  RecordSet mode(db, "PRAGMA journal_mode");
  EXPECT_EQ(mode.Text(0), "wal");
  EXPECT_EQ(db.QueryInteger("select count(*) from domaintmp where domain = 'kept'"), 1);
}

TEST_F(CompactionTest, LeavesAFileWithLittleFreeSpaceAlone) {
  // Most of the file is free, but less than 1 MiB: not worth a pass over the store.
  std::filesystem::path small = dir_ / "small.mdb";
  CreateDatabaseFile(small);
  Database db = Database::Open(small);
  db.Execute(
      "insert into nametmp (ip, host) select hex(randomblob(400)), 'x' from"
      " (with recursive n(i) as (select 1 union all select i + 1 from n where i < 300)"
      " select i from n)");
  db.Execute("delete from nametmp");
  db.Close();
  // Whole contents are compared, since a rewrite could leave the length unchanged.
  std::string before = ReadFile(small);
  EXPECT_EQ(CompactDatabaseFile(small), "");
  EXPECT_EQ(ReadFile(small), before);
}

struct PageCounts {
  int64_t pages, free;
};

// A store with `kept` rows of one page each in an owner's table, and then a table of 100 such
// rows dropped: its pages are free.
PageCounts MakeStoreWithFreePages(const std::filesystem::path& path, int64_t kept) {
  CreateDatabaseFile(path);
  Database db = Database::Open(path);
  const std::string rows =
      " select zeroblob(16000) from (with recursive n(i) as (select 1 union"
      " all select i + 1 from n where i < ?) select i from n)";
  db.Execute("create table kept (x blob); create table dropped (x blob)");
  Statement keep(db, "insert into kept" + rows);
  keep.Bind({kept});
  // The recursive select yields its first row before testing the limit, so a bound of 0 would
  // still insert one.
  if (kept > 0) keep.Step();
  Statement drop(db, "insert into dropped" + rows);
  drop.Bind({int64_t{100}});
  drop.Step();
  db.Execute("drop table dropped");
  return {db.QueryInteger("PRAGMA page_count"), db.QueryInteger("PRAGMA freelist_count")};
}

// More than 1 MiB free either way; a quarter of the pages free is where compacting begins.
TEST_F(CompactionTest, CompactsFromAQuarterOfTheFileFree) {
  const PageCounts trial = MakeStoreWithFreePages(dir_ / "trial.mdb", 0);
  // Keeps the 1 MiB rule satisfied, so that only the quarter decides.
  ASSERT_GE(trial.free * 16384, 1 << 20);
  // Each kept row adds one page and leaves the free count alone. With 101 free of 120 pages, say,
  // 284 rows make 404 pages, exactly 4 * 101; one more row makes 405, and 404 >= 405 fails.
  const int64_t kept = 4 * trial.free - trial.pages;
  ASSERT_GT(kept, 0);
  for (const int64_t beyond : {0, 1}) {
    const std::filesystem::path path = dir_ / ("beyond" + std::to_string(beyond) + ".mdb");
    const PageCounts counts = MakeStoreWithFreePages(path, kept + beyond);
    ASSERT_EQ(counts.pages, 4 * counts.free + beyond);
    const auto size_before = std::filesystem::file_size(path);
    EXPECT_EQ(CompactDatabaseFile(path), "");
    EXPECT_EQ(std::filesystem::file_size(path) < size_before, beyond == 0) << beyond;
  }
}

TEST_F(CompactionTest, KeepsTheLinkAndThePermissions) {
  std::filesystem::create_directory(dir_ / "data");
  std::filesystem::rename(path_, dir_ / "data" / "store.db");
  std::filesystem::permissions(dir_ / "data" / "store.db", std::filesystem::perms(0600));
  // A rewrite that renamed a new file over path_ would replace this link.
  std::filesystem::create_symlink(dir_ / "data" / "store.db", path_);
  auto size_before = std::filesystem::file_size(path_);
  EXPECT_EQ(CompactDatabaseFile(path_), "");
  EXPECT_LT(std::filesystem::file_size(path_), size_before);
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  // status() follows the link, so this is the mode of store.db itself.
  EXPECT_EQ(std::filesystem::status(path_).permissions(), std::filesystem::perms(0600));
  Database db = Database::Open(path_);
  EXPECT_EQ(db.QueryInteger("select count(*) from domaintmp where domain = 'kept'"), 1);
}

}  // namespace
}  // namespace movrel
