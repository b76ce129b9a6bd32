#include "merge/host_figures.h"

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/host_summary.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

using HostFiguresTest = StageTest;

// The triggers that keep the summary: four on accesslog, three on the summary itself.
int64_t Triggers(Database& db) {
  return db.QueryInteger(
      "select count(*) from sqlite_schema where type = 'trigger'"
      " and tbl_name in ('accesslog', 'hostsummary')");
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
    figures.Add("b.example.com", "2001-04-01 00:00:00");
    figures.Add("c.example.com", "2001-06-01 00:00:00", "msnbot/2.0b (+http://search.MSN.com)");
    // not as the merge writes times
    figures.Add("d.example.com", "2001-06-01", "Mozilla/5.0 (compatible; GOOGLEBOT/2.1)");
    figures.Add("d.example.com", "2001-06-01 00:00:00", "Mozilla/5.0 (X11; Linux)");
    figures.Add("d.example.com", "2001-06-01T00:00:00", "Mozilla/5.0 (X11; Linux)");
    // a name longer than a record holds
    figures.Add(std::string(70000, 'e'), "2001-06-02 00:00:00");
    figures.Add(std::string(70000, 'e'), "2001-06-01 00:00:00");
    figures.Write();
    EXPECT_EQ(Triggers(db_), 7);
    transaction.Commit();
  }
  EXPECT_EQ(
      Rows("select * from hostsummary order by host"),
      (std::vector<std::string>{
          "a.example.com|3|2001-05-01 00:00:00|2001-05-03 00:00:00|0|NULL|1|3",
          "b.example.com|2|2001-04-01 00:00:00|2001-05-02 00:00:00|1|NULL|1|2",
          "c.example.com|1|2001-06-01 00:00:00|2001-06-01 00:00:00|0|NULL|0|0",
          "d.example.com|3|2001-06-01|2001-06-01T00:00:00|0|NULL|0|2",
          std::string(70000, 'e') + "|2|2001-06-01 00:00:00|2001-06-02 00:00:00|0|NULL|0|2"}));
  // Into a summary that had rows, each host written is listed once, its mark left as it was
  // (the first two were marked by the triggers before).
  EXPECT_EQ(Rows("select substr(host, 1, 13) from hostchanged order by host"),
            (std::vector<std::string>{"a.example.com", "b.example.com", "c.example.com",
                                      "d.example.com", std::string(13, 'e')}));
}

TEST_F(HostFiguresTest, ARollbackBringsTheTriggersAndFiguresBack) {
  AddLogEntry("a.example.com", "2001-05-02 00:00:00");
  {
    Transaction transaction(db_);
    HostFigures figures(db_);
    figures.Add("a.example.com", "2001-05-01 00:00:00");
    figures.Write();
  }
  EXPECT_EQ(Triggers(db_), 7);
  EXPECT_EQ(Rows("select hits, firsttime from hostsummary"),
            std::vector<std::string>{"1|2001-05-02 00:00:00"});
}

// More hosts than the writer's tally holds, each in both halves of the merge, so that the
// figures of most hosts go out in parts, in the middle of the merge: through the writer's own
// tally, and through two lent ones per batch, which the writer's tally has room for only one of
// (the other keeps its figures until the next batch), and in the second half each with more
// hosts than a lent tally holds (the rest kept entry by entry).
TEST_F(HostFiguresTest, MoreHostsThanItHoldsAllArrive) {
  for (bool lent : {false, true}) {
    Transaction transaction(db_);
    HostFigures figures(db_, size_t{256} * 1024);
    ASSERT_LT(figures.max_hosts(), 2 * HostFigures::kLentHosts);
    const int hosts = static_cast<int>(3 * figures.max_hosts()) + 10;
    db_.Execute("delete from hostsummary");  // with the triggers off, as the program's own
    for (int round = 0; round < 2; ++round) {
      const char* time = round == 0 ? "2001-05-02 00:00:00" : "2001-05-01 00:00:00";
      const int batch = static_cast<int>(round == 0 ? figures.max_hosts() * 3 / 2
                                                    : HostFigures::kLentHosts * 9 / 4);
      for (int first = 0; first < hosts; first += batch) {
        {
          std::optional<HostFigures::Loan> loans[2];
          for (auto& loan : loans) {
            if (lent) loan.emplace(figures);
          }
          for (int i = first; i < std::min(hosts, first + batch); ++i) {
            const std::string host = "h" + std::to_string(i);
            if (lent) {
              loans[i % 2]->tally().Add(host, time, HostTally::HostHash(host), i % 3 != 0);
            } else {
              figures.Add(host, time, HostTally::HostHash(host), i % 3 != 0);
            }
          }
        }
        figures.KeepBounded();
      }
    }
    figures.Write();
    transaction.Commit();
    EXPECT_EQ(Rows("select count(*), sum(hits), sum(humanhits), min(firsttime), max(lasttime),"
                   " sum(firsttime = '2001-05-01 00:00:00' and lasttime = '2001-05-02 00:00:00')"
                   " from hostsummary"),
              std::vector<std::string>{std::to_string(hosts) + "|" + std::to_string(2 * hosts) +
                                       "|" + std::to_string(2 * (hosts - (hosts + 2) / 3)) +
                                       "|2001-05-01 00:00:00|2001-05-02 00:00:00|" +
                                       std::to_string(hosts)})
        << (lent ? "lent" : "own");
    // Into the empty summary every host went marked; into the one the first round left, each
    // host is listed once, however many times its figures went out.
    EXPECT_EQ(Rows("select (select count(*) from hostsummary where changed),"
                   " (select count(*) from hostchanged)"),
              std::vector<std::string>{lent ? "0|" + std::to_string(hosts)
                                            : std::to_string(hosts) + "|0"})
        << (lent ? "lent" : "own");
  }
}

// Only times as the merge writes them pack into numbers; they order as their texts do.
TEST(PackedTimeTest, PacksOnlyTheMergesTimesAndKeepsTheirOrder) {
  const std::vector<std::string> times = {"0000-00-00 00:00:00", "1999-12-31 23:59:59",
                                          "2001-05-01 00:00:00", "2001-05-01 00:00:01",
                                          "2001-05-10 00:00:00", "9999-99-99 99:99:99"};
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_TRUE(PackedTime(times[i])) << times[i];
    EXPECT_EQ(UnpackedTime(*PackedTime(times[i])), times[i]);
    if (i > 0) {
      EXPECT_LT(*PackedTime(times[i - 1]), *PackedTime(times[i])) << times[i];
    }
  }
  for (const char* odd : {"2001-05-01", "2001-05-01T00:00:00", "2001-05-01 00:00:0x",
                          "2001/05/01 00:00:00", "2001-05-01 00:00:000", "+001-05-01 00:00:00",
                          ""}) {
    EXPECT_FALSE(PackedTime(odd)) << odd;
  }
}

// Entries gathered in tallies lent to other threads give the same summary as the same entries
// added on the writer's thread, whichever tally each went to.
TEST_F(HostFiguresTest, TalliesOnLoanAddUpAsTheWritersOwn) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 3000; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2001-05-%02d %02d:00:00", 1 + i * 7 % 28, i * 13 % 24);
    entries.emplace_back("h" + std::to_string(i * 7 % 97), time);
  }
  entries.emplace_back("odd.example", "2001-05");  // not as the merge writes times
  const auto summary = [&](bool lent) {
    Transaction transaction(db_);
    HostFigures figures(db_);
    db_.Execute("delete from hostsummary");  // with the triggers off, as the program's own
    if (lent) {
      std::vector<std::thread> threads;
      for (size_t part = 0; part < 3; ++part) {
        threads.emplace_back([&figures, &entries, part] {
          for (size_t i = part; i < entries.size(); i += 3) {
            HostFigures::Loan loan(figures);
            const auto& [host, time] = entries[i];
            loan.tally().Add(host, time, HostTally::HostHash(host));
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
    } else {
      for (const auto& [host, time] : entries) figures.Add(host, time);
    }
    figures.KeepBounded();
    figures.Write();
    transaction.Commit();
    // The figures; the first pass goes into an empty summary and marks its hosts, the second
    // lists them.
    return Rows(
        "select host, hits, firsttime, lasttime, stale, humanhits from hostsummary"
        " order by host");
  };
  const std::vector<std::string> own = summary(false);
  EXPECT_EQ(own.size(), 98u);
  EXPECT_EQ(summary(true), own);
}

}  // namespace
}  // namespace movrel
