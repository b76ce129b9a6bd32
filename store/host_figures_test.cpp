/*
 * Checks that figures gathered in memory reach the host summary. The cases are merging with rows
 * already there, a rollback in place of the commit, and more hosts than are held at once.
 * HostFigures does not read accesslog, so the tests may add figures for entries they never stored.
 */
#include "store/host_figures.h"

#include "store/host_summary.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

using HostFiguresTest = StageTest;

int64_t Triggers(Database& db) {
  return db.QueryInteger("select count(*) from sqlite_schema where type = 'trigger'");
}

TEST_F(HostFiguresTest, FoldsIntoTheSummaryWithTheTriggersOffMeanwhile) {
  AddLogEntry("a.example.com", "2001-05-02 00:00:00");
  AddLogEntry("b.example.com", "2001-05-02 00:00:00");
  db_.Execute("update hostsummary set stale = 1 where host = 'b.example.com'");
  {
    Transaction transaction(db_);
    HostFigures figures(db_);
    EXPECT_EQ(Triggers(db_), 0);
    AddLogEntry("a.example.com", "2001-05-01 00:00:00");  // not counted by a trigger now
    figures.Add("a.example.com", "2001-05-01 00:00:00");
    figures.Add("a.example.com", "2001-05-03 00:00:00");
    // An earlier time for a host already in the summary moves only its first time, and the stale
    // mark set above is expected to stay.
    figures.Add("b.example.com", "2001-04-01 00:00:00");
    figures.Add("c.example.com", "2001-06-01 00:00:00");
    // Ten characters, not nineteen, so this goes to the summary at once while the next line's
    // entry waits for Write. As text it is a prefix of the other and so sorts first.
    figures.Add("d.example.com", "2001-06-01");  // not as the merge writes times
    figures.Add("d.example.com", "2001-06-01 00:00:00");
    figures.Write();
    EXPECT_EQ(Triggers(db_), 4);
    transaction.Commit();
  }
  EXPECT_EQ(Rows("select * from hostsummary order by host"),
            (std::vector<std::string>{"a.example.com|3|2001-05-01 00:00:00|2001-05-03 00:00:00|0",
                                      "b.example.com|2|2001-04-01 00:00:00|2001-05-02 00:00:00|1",
                                      "c.example.com|1|2001-06-01 00:00:00|2001-06-01 00:00:00|0",
                                      "d.example.com|2|2001-06-01|2001-06-01 00:00:00|0"}));
}

TEST_F(HostFiguresTest, ARollbackBringsTheTriggersAndFiguresBack) {
  AddLogEntry("a.example.com", "2001-05-02 00:00:00");
  {
    Transaction transaction(db_);
    HostFigures figures(db_);
    figures.Add("a.example.com", "2001-05-01 00:00:00");
    // The figures are written here and the triggers made again; with no commit, the rollback must
    // undo both.
    figures.Write();
  }
  EXPECT_EQ(Triggers(db_), 4);
  EXPECT_EQ(Rows("select hits, firsttime from hostsummary"),
            std::vector<std::string>{"1|2001-05-02 00:00:00"});
}

TEST_F(HostFiguresTest, MoreHostsThanItHoldsAllArrive) {
  // The 100,001st host of the first round causes a write-out, leaving 9 held; h99991 in the second
  // round causes the next, leaving 18 for Write.
  const int hosts = static_cast<int>(HostFigures::kMaxHostsHeld) + 10;
  Transaction transaction(db_);
  HostFigures figures(db_);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < hosts; ++i) {
      figures.Add("h" + std::to_string(i),
                  round == 0 ? "2001-05-02 00:00:00" : "2001-05-01 00:00:00");
    }
  }
  figures.Write();
  transaction.Commit();
  EXPECT_EQ(Rows("select count(*), sum(hits), min(firsttime), max(lasttime) from hostsummary"),
            std::vector<std::string>{std::to_string(hosts) + "|" + std::to_string(2 * hosts) +
                                     "|2001-05-01 00:00:00|2001-05-02 00:00:00"});
}

}  // namespace
}  // namespace movrel
