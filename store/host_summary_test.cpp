#include "store/host_summary.h"

#include "store/robot_agents.h"
#include "store/schema.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

// The figures computed afresh from the store, as the summary must hold them.
constexpr char kFiguresFromTheStore[] =
    "select coalesce(remotehost, ''), count(*), min(logtime), max(logtime) from accesslog"
    " group by 1 order by 1";
constexpr char kSummary[] = "select host, hits, firsttime, lasttime from hostsummary order by host";

class HostSummaryTest : public StageTest {
 protected:
  HostSummaryTest() {
    AddLogEntry("a.example.com", "2001-05-01 00:00:00");
    AddLogEntry("a.example.com", "2001-05-02 00:00:00");
    AddLogEntry("a.example.com", "2001-05-03 00:00:00");
    AddLogEntry("B.example.com", "2001-05-02 00:00:00");
    AddLogEntry("b.example.com", "2001-05-04 00:00:00");
  }
  // Runs `sql` as another program would: on a connection of its own.
  void OwnerRuns(const std::string& sql) { movrel::OwnerRuns(File(kDatabaseFileName), sql); }
  // The summary's part of a run: its stale hosts recomputed, and at the end the marks cleared.
  void Refresh(int worker_threads = 0) {
    Transaction transaction(db_);
    RefreshStaleHosts(db_, worker_threads);
    ForgetChangedHosts(db_);
    transaction.Commit();
  }
  int64_t Triggers() {
    return db_.QueryInteger(
        "select count(*) from sqlite_schema where type = 'trigger' and tbl_name = 'accesslog'");
  }
};

TEST_F(HostSummaryTest, OwnerEditsOfTheStoreKeepTheFiguresExact) {
  const char* const kEdits[] = {
      // a new host, and a known host earlier and later than its entries
      "insert into accesslog values ('c.example.com', '-', '-', '2001-06-01 00:00:00', 'GET /',"
      " 200, 0, '-', '-')",
      "insert into accesslog select remotehost, remotelogname, remoteuser, '2000-12-31 00:00:00',"
      " request, status, bytessent, referer, useragent from accesslog where logtime like"
      " '2001-05-01%'",
      // an entry equal to a stored one: replaced, ignored, or upserted into nothing
      "insert or replace into accesslog select * from accesslog where remotehost = 'B.example.com'",
      "insert or ignore into accesslog select * from accesslog where remotehost = 'b.example.com'",
      // a host's earliest entry removed, then a latest one moved to another host
      "delete from accesslog where logtime = '2000-12-31 00:00:00'",
      "update accesslog set remotehost = 'd.example.com' where logtime = '2001-05-03 00:00:00'",
      "update accesslog set request = 'GET /x' where remotehost = 'a.example.com'",
      "update accesslog set logtime = '2002-01-01 00:00:00' where remotehost = 'b.example.com'",
      // a host's last entry gone
      "delete from accesslog where remotehost = 'c.example.com'",
      "delete from accesslog",
  };
  for (const char* edit : kEdits) {
    OwnerRuns(edit);
    Refresh();
    EXPECT_EQ(Rows(kSummary), Rows(kFiguresFromTheStore)) << edit;
    EXPECT_EQ(db_.QueryInteger("select count(*) from hostsummary where stale"), 0) << edit;
  }
}

TEST_F(HostSummaryTest, AMissingOrDamagedSummaryIsRebuiltAtTheStart) {
  const char* const kDamages[] = {
      "drop table hostsummary",
      "create table hostsummary_other (x); drop table hostsummary;"
      " create table hostsummary (host text, hits integer)",
      // Entries stored while a trigger was gone are not in the figures.
      "drop trigger hostsummary_insert; insert into accesslog values ('e.example.com', '-', '-',"
      " '2001-07-01 00:00:00', 'GET /', 200, 0, '-', '-')",
      "drop trigger hostsummary_dropped; delete from hostsummary",
  };
  for (const char* damage : kDamages) {
    OwnerRuns(damage);
    EnsureHostSummary(db_);
    Refresh();
    EXPECT_EQ(Rows(kSummary), Rows(kFiguresFromTheStore)) << damage;
    EXPECT_EQ(Triggers(), 4) << damage;
  }
  // A whole summary is left as it is.
  db_.Execute("update hostsummary set hits = 99 where host = 'a.example.com'");
  EnsureHostSummary(db_);
  EXPECT_EQ(db_.QueryInteger("select hits from hostsummary where host = 'a.example.com'"), 99);
}

// The list of the hosts a merge changed is made where it is missing (a store of an older
// version) without a rebuild; one of another shape is made anew with one, as it may have lost
// hosts.
TEST_F(HostSummaryTest, AMissingListIsMadeAndOneOfAnotherShapeRebuildsTheSummary) {
  OwnerRuns("drop table hostchanged");
  EXPECT_FALSE(EnsureHostSummary(db_));
  OwnerRuns("drop table hostchanged; create table hostchanged (host text)");
  EXPECT_TRUE(EnsureHostSummary(db_));
  EXPECT_EQ(
      Rows("select sql from sqlite_schema where name = 'hostchanged'"),
      std::vector<std::string>{"CREATE TABLE hostchanged (host TEXT PRIMARY KEY) WITHOUT ROWID"});
  EXPECT_FALSE(EnsureHostSummary(db_));
}

// A row of the summary that another program deletes is recomputed by the next run, also when
// entries of its host, or of new hosts, are stored before that run.
TEST_F(HostSummaryTest, RowsDeletedFromTheSummaryAreRecomputed) {
  const char* const kDeletions[] = {
      "delete from hostsummary where host = 'a.example.com'",
      "delete from hostsummary; insert into accesslog values ('e.example.com', '-', '-',"
      " '2001-07-01 00:00:00', 'GET /', 200, 0, '-', '-'); insert into accesslog select"
      " remotehost, remotelogname, remoteuser, '2001-08-01 00:00:00', request, status, bytessent,"
      " referer, useragent from accesslog where remotehost = 'b.example.com'",
  };
  for (const char* deletion : kDeletions) {
    OwnerRuns(deletion);
    EnsureHostSummary(db_);
    Refresh();
    EXPECT_EQ(Rows(kSummary), Rows(kFiguresFromTheStore)) << deletion;
  }
}

TEST_F(HostSummaryTest, OwnerEditsOfTheSummaryAreRecomputedFromTheStore) {
  Refresh();
  const char* const kEdits[] = {
      ("update hostsummary set hits = 99, lasttime = '2009-01-01 00:00:00'"
       " where host = 'a.example.com'"),
      "update hostsummary set host = 'x.example.com' where host = 'B.example.com'",
      "delete from hostsummary where host = 'b.example.com'",
      "insert into hostsummary (host, hits) values ('phantom.example.com', 5)",
      "insert or replace into hostsummary (host, hits) values ('a.example.com', 1)",
      "update hostsummary set revhost = 'com.elsewhere.' where host = 'a.example.com'",
      "delete from hostsummary",
  };
  for (const char* edit : kEdits) {
    OwnerRuns(edit);
    // What the next run passes on to the domain stages.
    EXPECT_GT(db_.QueryInteger("select count(*) from hostsummary where changed"), 0) << edit;
    Refresh();
    EXPECT_EQ(Rows(kSummary), Rows(kFiguresFromTheStore)) << edit;
    EXPECT_EQ(db_.QueryInteger("select count(*) from hostsummary where changed or stale"), 0)
        << edit;
  }
}

TEST_F(HostSummaryTest, ManyStaleHostsAreRecomputedAsFewAre) {
  // More stale hosts than the pass holds in memory take SQLite's sorter instead.
  OwnerRuns(
      "with recursive n(i) as (select 0 union all select i + 1 from n where i < 60000)"
      " insert into accesslog select 'h' || (i % 55000), '-', '-',"
      " printf('2001-05-%02d 00:00:00', 1 + i % 28), 'GET /', 200, i, '-', '-' from n");
  Refresh();
  OwnerRuns("update accesslog set request = 'GET /x'");
  Refresh();
  EXPECT_EQ(Rows(kSummary), Rows(kFiguresFromTheStore));
}

// With worker threads, parts of the store by time are read at once, each on a connection of its
// own; with this connection holding a lock that keeps readers out, on it alone.
TEST_F(HostSummaryTest, RecomputedHostsCountEveryStoredValueAsItsText) {
  // Values an owner's edits may leave in the keyed store: numbers, blobs and empty blobs, and
  // times that are none, over days that the parts cut at midnight and noon.
  OwnerRuns(
      "insert into accesslog values (12, '-', '-', 20010501, 'GET /', 200, 0, '-', x''),"
      " ('12', '-', '-', '2001-05-01 12:00:00', 'GET /', 200, 0, '-', x'476f6f676c65626f74'),"
      " (x'632e6578616d706c652e636f6d', '-', '-', 1.5, 'GET /', 200, 0, '-', 7),"
      " ('c.example.com', '-', '-', x'', 'GET /', 200, 0, '-', 'Googlebot/2.1'),"
      " ('c.example.com', '-', '-', x'00', 'GET /', 200, 0, '-', '-'),"
      " ('b.example.com', '-', '-', '2001-05-04 23:59:59', 'GET /', 200, 0, '-', '-'),"
      " ('a.example.com', '-', '-', '2001-05-03 12:00:00x', 'GET /', 200, 0, '-', '-'),"
      " (x'', '-', '-', '2001-05-09 00:00:00', 'GET /', 200, 0, '-', '-')");
  Refresh();
  const std::string figures =
      "select coalesce(cast(remotehost as text), ''), count(*), min(cast(logtime as text)),"
      " max(cast(logtime as text)), sum(" +
      HumanEntrySql("accesslog") + ") from accesslog group by 1 order by 1";
  const char* const summary =
      "select host, hits, firsttime, lasttime, humanhits from hostsummary order by host";
  ASSERT_EQ(Rows(summary), Rows(figures));
  for (const bool locked : {false, true}) {
    if (locked) {
      // The lock this connection takes with its next write, and keeps.
      db_.Execute("PRAGMA locking_mode = EXCLUSIVE");
      db_.Execute("create table written (x); drop table written");
    }
    for (const int workers : {0, 3}) {
      // Every host stale: each is recomputed by the pass over the store.
      db_.Execute("update accesslog set request = request || 'x'");
      db_.Execute("update hostsummary set humanhits = 99");
      Refresh(workers);
      EXPECT_EQ(Rows(summary), Rows(figures)) << workers << " workers, locked " << locked;
    }
  }
}

TEST_F(HostSummaryTest, NothingStaleReadsNothing) {
  // A store the summary would have to read fails on every row: refreshing must not touch it.
  db_.Execute("update hostsummary set stale = 0");
  db_.Execute("drop table accesslog");
  db_.Execute("create view accesslog as select raise(abort, 'read') as remotehost");
  EXPECT_NO_THROW(Refresh());
}

TEST_F(HostSummaryTest, CountsTheSummaryNoFurtherThanTheBound) {
  ASSERT_EQ(db_.QueryInteger("select count(*) from hostsummary"), 3);
  const struct {
    int64_t most, counted;
  } kCases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}};
  for (const auto& c : kCases) EXPECT_EQ(CountHostSummaryUpTo(db_, c.most), c.counted) << c.most;
  DropSummaryEditTriggers(db_);
  db_.Execute("delete from hostsummary");
  EXPECT_EQ(CountHostSummaryUpTo(db_, 1), 0);
}

}  // namespace
}  // namespace movrel
