/*
 * Runs the SQLite adapter against real files in a temporary directory. The cases cover the wording
 * of errors, the settings a connection keeps or restores, what opening or creating does to a file
 * already there, bound text, and rollback. Each test makes its own directory and file, so none
 * depends on another's state.
 */
#include "store/database.h"

#include <gtest/gtest.h>

#include "store/schema.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// Returns "opened" when nothing is thrown, so a call that wrongly succeeds shows up as a text
// mismatch.
std::string OpenFailure(const std::filesystem::path& path) {
  try {
    Database::Open(path);
  } catch (const Error& error) {
    return error.what();
  }
  return "opened";
}

TEST(DatabaseTest, OpenNamesTheFileAndTheCause) {
  TempDir dir;
  EXPECT_EQ(OpenFailure(dir / "movrel.mdb"),
            "movrel.mdb: no such file (create an empty one with movrel-cli --init)");
  WriteFile(dir / "movrel.mdb", std::string(4096, 'x'));
  EXPECT_EQ(OpenFailure(dir / "movrel.mdb"),
            "movrel.mdb: file is not a database (in: PRAGMA journal_mode)");
}

// The run's cache comes back after a sort within a smaller one, inside a transaction too.
TEST(DatabaseTest, ASmallerCacheLastsAsLongAsItsScope) {
  TempDir dir;
  CreateDatabaseFile(dir / "movrel.mdb");
  Database db = Database::Open(dir / "movrel.mdb");
  // A negative cache_size is an amount in KiB and a positive one a number of pages, so 8 * 1024
  // reads back as "-8192".
  const std::string run_cache = "-" + std::to_string(kRunCacheKibibytes);
  EXPECT_EQ(std::to_string(db.QueryInteger("PRAGMA cache_size")), run_cache);
  {
    Transaction transaction(db);
    const SmallerCache sorting(db, kScanCacheKibibytes);
    EXPECT_EQ(db.QueryInteger("PRAGMA cache_size"), -kScanCacheKibibytes);
    db.Execute("create index accesslog_user on accesslog (remoteuser)");
    transaction.Commit();
  }
  EXPECT_EQ(std::to_string(db.QueryInteger("PRAGMA cache_size")), run_cache);
}

TEST(DatabaseTest, CreateNeverOverwrites) {
  TempDir dir;
  CreateDatabaseFile(dir / "movrel.mdb");
  WriteFile(dir / "other.mdb", "keep");
  EXPECT_THROW(CreateDatabaseFile(dir / "other.mdb"), Error);
  // The bytes must be intact as well: an error thrown after truncating the file would pass the
  // check above.
  EXPECT_EQ(ReadFile(dir / "other.mdb"), "keep");
}

TEST(DatabaseTest, MissingTableFailsWithTheStatement) {
  TempDir dir;
  { Database::Create(dir / "movrel.mdb").Close(); }
  Database db = Database::Open(dir / "movrel.mdb");
  try {
    RecordSet rows(db, "select * from accesslog");
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(),
                 "movrel.mdb: no such table: accesslog (in: select * from accesslog)");
  }
}

// A long statement (a multi-row insert is kilobytes of placeholders) is quoted by its beginning.
TEST(DatabaseTest, AFailedStatementIsQuotedWholeOnlyWhenShort) {
  TempDir dir;
  CreateDatabaseFile(dir / "movrel.mdb");
  Database db = Database::Open(dir / "movrel.mdb");
  std::string insert = "insert into nosuch (a) values (1)";
  // Makes 33 + 300 * 5 = 1533 characters; the quotation expected below stops after the tenth row,
  // at 79 characters, and adds " ...".
  for (int i = 0; i < 300; ++i) insert += ", (1)";
  for (bool prepared : {false, true}) {
    try {
      if (prepared) {
        Statement statement(db, insert);
      } else {
        db.Execute(insert);
      }
      FAIL() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.statement(),
                "insert into nosuch (a) values (1), (1), (1), (1), (1), (1), (1), (1), (1), (1),"
                " ...");
    }
  }
}

// WAL is the one journal mode a file keeps; the owner's choice of it stays.
TEST(DatabaseTest, OpeningKeepsTheFilesJournalMode) {
  TempDir dir;
  CreateDatabaseFile(dir / "wal.mdb");
  CreateDatabaseFile(dir / "delete.mdb");
  Database::Open(dir / "wal.mdb").Execute("PRAGMA journal_mode=WAL");
  for (const char* name : {"wal.mdb", "delete.mdb"}) {
    {
      Database db = Database::Open(dir / name);
      db.Execute("insert into domaintmp (domain) values ('a')");
    }
    Database db = Database::Open(dir / name);
    RecordSet mode(db, "PRAGMA journal_mode");
    // The mode reads "wal" or "delete", so each file's name doubles as its expected value.
    EXPECT_EQ(std::string(mode.Text(0)) + ".mdb", name);
  }
}

TEST(DatabaseTest, BoundTextStaysTextEvenWhenEmptyAndIsNeverSpliced) {
  TempDir dir;
  CreateDatabaseFile(dir / "movrel.mdb");
  Database db = Database::Open(dir / "movrel.mdb");
  RowAppender names(db, "nametmp", {"ip", "host"});
  // Spliced into the SQL, this would close the literal and drop the table; bound, it is only a
  // value, and the query below finds the row by it.
  names.Set(0, std::string_view("1.2.3.4'); drop table nametmp; --"));
  names.Set(1, std::string_view(""));
  names.Store();
  RecordSet rows(db, "select ip, typeof(host) from nametmp where ip = ?",
                 {std::string_view("1.2.3.4'); drop table nametmp; --")});
  ASSERT_FALSE(rows.Eof());
  // An unaliased column is named by its expression's text. A null host would give "null" here.
  EXPECT_EQ(rows.Text("typeof(host)"), "text");
  rows.MoveNext();
  EXPECT_TRUE(rows.Eof());
}

TEST(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  CreateDatabaseFile(dir / "movrel.mdb");
  Database db = Database::Open(dir / "movrel.mdb");
  {
    Transaction transaction(db);
    db.Execute("insert into domaintmp (domain) values ('a')");
  }
  // The block above ended without Commit, so the destructor has undone the insert.
  EXPECT_EQ(db.QueryInteger("select count(*) from domaintmp"), 0);
  {
    Transaction transaction(db);
    db.Execute("insert into domaintmp (domain) values ('a')");
    transaction.Commit();
  }
  EXPECT_EQ(db.QueryInteger("select count(*) from domaintmp"), 1);
}

}  // namespace
}  // namespace movrel
