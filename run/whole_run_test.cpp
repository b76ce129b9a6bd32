/*
 * Runs the whole pipeline over small logs in temporary directories and checks what it leaves
 * behind: database rows, the page, progress events, errors and the time spent waiting. The
 * database file is created first, because opening a missing one is an error. A test then writes
 * access.log, calls RunPipeline and reads the results back from disk by file name, not from the
 * pipeline's memory. Between runs some tests act as the owner in another program, editing rows,
 * adding an index or holding a transaction, and then check what the next run keeps and what it
 * recomputes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/log_to_csv.h"
#include "report/link_list.h"
#include "run/run_lock.h"
#include "run/run_pipeline.h"
#include "store/schema.h"
#include "testing/dns_server.h"
#include "testing/recording_progress.h"
#include "testing/stage_fixture.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// The expected rows repeat the time exactly as written here, so the +0900 offset must not shift
// it. Lines for the same host and time are identical in every field.
std::string LogLine(std::string_view host, std::string_view time) {
  return std::string(host) + " - - [" + std::string(time) +
         " +0900] \"GET / HTTP/1.0\" 200 2326 \"-\" \"Mozilla/4.0\"\r\n";
}

const std::string kFirstLog = LogLine("www.example.com", "06/May/2001:09:05:03") +
                              LogLine("www.example.com", "07/May/2001:21:40:10") +
                              LogLine("WWW.EXAMPLE.COM", "05/May/2001:23:59:59") +
                              LogLine("mail.example.co.jp", "07/May/2001:21:40:10") +
                              LogLine("192.168.0.1", "08/May/2001:08:00:00") +
                              LogLine("example.info", "01/May/2001:00:00:00") +
                              LogLine("x.<script>alert(1)</script>.com", "02/May/2001:00:00:00");

// GoogleTest builds a new fixture object for each test, so no directory, database or event list
// carries over from one test to the next.
class WholeRunTest : public ::testing::Test {
 protected:
  WholeRunTest() { CreateDatabaseFile(dir_ / kDatabaseFileName); }

  // Clearing the events first means that a later check sees this run alone. Errors from
  // RunPipeline pass through to the caller, which the failure tests depend on.
  void Run(const std::string& log) {
    WriteFile(dir_ / "access.log", log);
    progress_.Clear();
    RunPipeline({dir_.path(), {}, {}}, progress_);
  }

  std::vector<std::string> Table(const std::string& sql) {
    return QueryRows(dir_ / kDatabaseFileName, sql);
  }

  // The fixed order makes whole lists comparable; '<' sorts before letters, so the markup domain
  // comes first.
  std::vector<std::string> Registry() { return Table("select * from domain order by domain"); }
  std::string Page() { return ReadFile(dir_ / kPageFileName); }

  TempDir dir_;
  RecordingProgress progress_;
};

TEST_F(WholeRunTest, RunWritesTheRegistryAndThePage) {
  Run(kFirstLog);
  EXPECT_EQ(Registry(),
            (std::vector<std::string>{
                "<script>alert(1)</script>.com|com.<script>alert(1)</script>|2001-05-02 00:00:00|"
                "2001-05-02 00:00:00|http://www.&lt;script&gt;alert(1)&lt;/script&gt;.com/|"
                "www.&lt;script&gt;alert(1)&lt;/script&gt;.com||1",
                "example.co.jp|jp.co.example|2001-05-07 21:40:10|2001-05-07 21:40:10|"
                "http://www.example.co.jp/|www.example.co.jp||1",
                "example.com|com.example|2001-05-05 23:59:59|2001-05-07 21:40:10|"
                "http://www.example.com/|www.example.com||3",
                "example.info|info.example|2001-05-01 00:00:00|2001-05-01 00:00:00|"
                "http://www.example.info/|www.example.info||1",
            }));
  // The latest last visit comes first, and counters are padded to four digits. The title is
  // already escaped in the registry, so it must not be escaped a second time here.
  EXPECT_EQ(Page(),
            "2001/05/07 21:40:10 - 2001/05/07 21:40:10 - 0001 - "
            "<a href=\"http://www.example.co.jp/\">www.example.co.jp</a> - <br>\r\n"
            "2001/05/05 23:59:59 - 2001/05/07 21:40:10 - 0003 - "
            "<a href=\"http://www.example.com/\">www.example.com</a> - <br>\r\n"
            "2001/05/02 00:00:00 - 2001/05/02 00:00:00 - 0001 - "
            "<a href=\"http://www.&lt;script&gt;alert(1)&lt;/script&gt;.com/\">"
            "www.&lt;script&gt;alert(1)&lt;/script&gt;.com</a> - <br>\r\n"
            "2001/05/01 00:00:00 - 2001/05/01 00:00:00 - 0001 - "
            "<a href=\"http://www.example.info/\">www.example.info</a> - <br>\r\n");
  // Counts cannot be negative, so a sum of 0 proves both work tables empty.
  EXPECT_EQ(Table("select (select count(*) from hosttmp) + (select count(*) from domaintmp)"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(progress_.events().back(), "step.value=0");
  EXPECT_EQ(progress_.With("status=").back(), "status=");
}

TEST_F(WholeRunTest, StepBarCountsTheStagesAndTheWorkTablesAreEmptiedUnderTheirOwnText) {
  Run(kFirstLog);
  EXPECT_EQ(progress_.With("step."),
            (std::vector<std::string>{"step.min=0", "step.max=7", "step.value=0", "step.value=1",
                                      "step.value=2", "step.value=3", "step.value=4",
                                      "step.value=5", "step.value=6", "step.value=7", "step.min=0",
                                      "step.max=100", "step.value=0"}));
  // Everything after the yield for the last of the four domains in stage 7: the rest of that item,
  // the end of the loop, then the final phase.
  const std::vector<std::string>& events = progress_.events();
  // Searching backwards finds the last yield, and base() of a reverse iterator points one element
  // past it, so the slice starts with the event after that yield.
  const auto last_yield = std::find(events.rbegin(), events.rend(), "yield").base();
  // The step bar is reset only after the work tables have been emptied, so it still stands at 7
  // under that status text.
  EXPECT_EQ(std::vector<std::string>(last_yield, events.end()),
            (std::vector<std::string>{"item.value=4", "status=", "item.min=0", "item.max=100",
                                      "item.value=0", "status=中間ファイル削除中...",
                                      "status=", "step.min=0", "step.max=100", "step.value=0"}));
}

TEST_F(WholeRunTest, SecondRunOverTheSameLogChangesNothing) {
  Run(kFirstLog);
  // Host and time together are unique in this log, so sorting by columns 1 and 4 leaves no ties
  // that could change between the two reads.
  const std::vector<std::string> log = Table("select * from accesslog order by 1, 4");
  const std::vector<std::string> registry = Registry();
  const std::string page = Page();
  Run(kFirstLog);
  EXPECT_EQ(Table("select * from accesslog order by 1, 4"), log);
  EXPECT_EQ(Registry(), registry);
  EXPECT_EQ(Page(), page);
}

TEST_F(WholeRunTest, OwnersEditSurvivesWhileVisitsAreRecomputed) {
  Run(kFirstLog);
  {
    Database db = Database::Open(dir_ / kDatabaseFileName);
    // Two kinds of column are changed at once: address, title and comment must survive, while the
    // false times and the counter of 77 must give way to figures counted from the entries.
    db.Execute(
        "update domain set addr = 'https://example.com/', title = '<b>Example</b>',"
        " comment = 'a friend', firsttime = '1999-01-01 00:00:00', lasttime = null,"
        " counter = 77 where domain = 'example.com'");
    // Close throws if the connection cannot be closed, whereas the destructor would drop that
    // failure silently.
    db.Close();
  }
  Run(kFirstLog + LogLine("mail.example.com", "09/May/2001:10:00:00"));
  // The three earlier entries plus the new one give 4, and the last visit moves to 9 May.
  EXPECT_EQ(Table("select * from domain where domain = 'example.com'"),
            std::vector<std::string>{"example.com|com.example|2001-05-05 23:59:59|"
                                     "2001-05-09 10:00:00|https://example.com/|<b>Example</b>|"
                                     "a friend|4"});
  // The new visit is the latest, so this domain now leads the page. The owner's title goes out
  // with its tags intact, unlike a title derived from a host name.
  EXPECT_EQ(Page().substr(0, Page().find("\r\n")),
            "2001/05/05 23:59:59 - 2001/05/09 10:00:00 - 0004 - "
            "<a href=\"https://example.com/\"><b>Example</b></a> - a friend<br>");
}

// A replace through an owner's unique index deletes another host's entry without a delete
// trigger; the next run and every one after it count that host's entries anew all the same.
TEST(OwnersUniqueIndexTest, AReplaceThroughItLeavesNoFiguresOfTheHostItDeleted) {
  const std::string gone = "www.gone.co.jp - - [28/Dec/2000:14:59:09 +0900] \"GET /a HTTP/1.1\""
                           " 200 5 \"-\" \"ua\"\r\n";
  const std::string keep = LogLine("www.keep.jp", "29/Dec/2000:10:00:00");
  // The owner's index leaves out the host, so a row with gone's time, request, agent and bytes
  // collides with gone's entry whatever its own host. The expected counter of 0 with both times at
  // 2000-01-01 is what a domain without entries shows.
  const struct {
    const char* replace;
    std::vector<std::string> visits;
  } kCases[] = {
      {"insert or replace into accesslog values ('www.other.jp', '-', '-', '2000-12-28 14:59:09',"
       " 'GET /a HTTP/1.1', 200, 5, '', 'ua')",
       {"gone.co.jp|0|2000-01-01 00:00:00|2000-01-01 00:00:00",
        "keep.jp|1|2000-12-29 10:00:00|2000-12-29 10:00:00",
        "other.jp|1|2000-12-28 14:59:09|2000-12-28 14:59:09"}},
      // keep's entry takes gone's time, request, agent and bytes; the next run stores keep's
      // line of the log anew.
      {"update or replace accesslog set logtime = '2000-12-28 14:59:09', request = 'GET /a"
       " HTTP/1.1', bytessent = 5, useragent = 'ua' where remotehost = 'www.keep.jp'",
       {"gone.co.jp|0|2000-01-01 00:00:00|2000-01-01 00:00:00",
        "keep.jp|2|2000-12-28 14:59:09|2000-12-29 10:00:00"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.replace);
    TempDir dir;
    CreateDatabaseFile(dir / kDatabaseFileName);
    RecordingProgress progress;
    const auto run = [&](const std::string& log) {
      WriteFile(dir / "access.log", log);
      RunPipeline({dir.path(), {}, {}}, progress);
    };
    run(gone + keep);
    // The index comes after the first run, when both entries are stored; they differ in time, so
    // it can be built. The replace then removes gone's entry.
    OwnerRuns(dir / kDatabaseFileName,
              std::string("create unique index owner_u on accesslog (logtime, request, useragent,"
                          " bytessent); ") +
                  c.replace);
    // The later logs hold only keep's line, so gone cannot return from the log. The second pass
    // shows that the figures stay put once keep's line is stored.
    for (int later = 0; later < 2; ++later) {
      run(keep);
      EXPECT_EQ(QueryRows(dir / kDatabaseFileName,
                          "select domain, counter, firsttime, lasttime from domain order by 1"),
                c.visits)
          << "run " << later;
      // A domain that has lost its entries keeps its place on the page, with counter 0000.
      EXPECT_NE(ReadFile(dir / kPageFileName)
                    .find("2000/01/01 00:00:00 - 2000/01/01 00:00:00 - 0000 - "
                          "<a href=\"http://www.gone.co.jp/\">"),
                std::string::npos);
    }
  }
}

TEST_F(WholeRunTest, FailedPageLeavesThePreviousPage) {
  Run(kFirstLog);
  const std::string page = Page();
  // A directory under the temporary page's name cannot be opened for writing as a file, which
  // makes the page stage fail.
  std::filesystem::create_directory(dir_ / kPageTmpFileName);
  EXPECT_THROW(Run(kFirstLog + LogLine("www.example.org", "09/May/2001:10:00:00")), Error);
  EXPECT_EQ(Page(), page);
}

TEST_F(WholeRunTest, AnotherRunInTheDirectoryFailsAtOnceTouchingNothing) {
  WriteFile(dir_ / "access.log", kFirstLog);
  const std::string database = ReadFile(dir_ / kDatabaseFileName);
  // Held until the test ends, so the checks below also run while the directory is locked.
  RunLock other(dir_.path(), RunLock::Waiting::kFailAtOnce);
  try {
    RunPipeline({dir_.path(), {}, {}}, progress_);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kBusy);
    EXPECT_EQ(error.what(), "another run is working in " + dir_.path().string());
  }
  EXPECT_EQ(Files(dir_), (std::vector<std::string>{"access.log", "movrel.mdb"}));
  EXPECT_EQ(ReadFile(dir_ / kDatabaseFileName), database);
  // No events at all means the lock is tried before the progress display is touched.
  EXPECT_TRUE(progress_.events().empty());
}

TEST_F(WholeRunTest, AWaitingRunStartsWhenTheOtherEnds) {
  WriteFile(dir_ / "access.log", kFirstLog);
  // Held by pointer so that the lock can be released in the middle of the test.
  auto other = std::make_unique<RunLock>(dir_.path(), RunLock::Waiting::kFailAtOnce);
  std::atomic<bool> done = false;
  std::thread waiting([&] {
    RunOptions options{dir_.path(), {}, {}};
    options.wait_for_other_run = true;
    RunPipeline(options, progress_);
    done = true;
  });
  // A run that ignored the lock would have this time to finish and write its page.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done);
  EXPECT_FALSE(std::filesystem::exists(dir_ / kPageFileName));
  // The lock must go before the join: the thread waits for the lock, so joining first would never
  // return.
  other.reset();
  waiting.join();
  EXPECT_EQ(Registry().size(), 4u);
}

// The owner keeps movrel.mdb open in another program to edit titles, across runs that compact.
TEST_F(WholeRunTest, OwnersOpenSessionStaysValidAcrossACompactingRun) {
  Database owner = Database::Open(dir_ / kDatabaseFileName);
  // Left-over work rows that the run clears: free space worth compacting.
  AddLeftOverWorkRows(owner, 4000);
  const auto size = std::filesystem::file_size(dir_ / kDatabaseFileName);
  const ino_t inode = Inode(dir_ / kDatabaseFileName);
  Run(kFirstLog);
  EXPECT_LT(std::filesystem::file_size(dir_ / kDatabaseFileName), size / 2);
  // The same inode means the name still leads to the file that owner has open. Had another file
  // taken its place, the update below would go to the old one and be lost.
  EXPECT_EQ(Inode(dir_ / kDatabaseFileName), inode);
  owner.Execute("update domain set title = 'Mine' where domain = 'example.com'");
  owner.Close();
  EXPECT_EQ(Table("select title from domain where domain = 'example.com'"),
            std::vector<std::string>{"Mine"});
}

TEST_F(WholeRunTest, AHeldTransactionMakesTheRunWaitThenFailSayingSo) {
  Database owner = Database::Open(dir_ / kDatabaseFileName);
  // "immediate" takes the write lock at once, where a plain begin would wait for the first write.
  owner.Execute("begin immediate");
  const auto start = std::chrono::steady_clock::now();
  try {
    Run(kFirstLog);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kDatabase);
    EXPECT_EQ(error.detail(), "another program holds the database (movrel.mdb is locked)");
  }
  // The connection's busy timeout is 10 seconds; the bound of 9 leaves some slack while still
  // proving that the run waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  owner.Execute("rollback");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "access.tmp"));
}

// Two whole runs through the driver, as a front end starts them.
TEST(WholeRunWithNamesTest, WholeRunsResolveAndCache) {
  DnsRecords records;
  records.ptr_records = {{"25.100.51.198.in-addr.arpa", "www.Example.co.jp"}};
  DnsServer server(records);
  TempDir dir;
  CreateDatabaseFile(dir / kDatabaseFileName);
  WriteFile(dir / kLogFileName,
            "198.51.100.25 - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 1 \"-\" "
            "\"UA\"\r\n"
            "198.51.100.99 - - [10/Oct/2000:13:55:37 +0900] \"GET / HTTP/1.0\" 200 1 \"-\" "
            "\"UA\"\r\n");
  RunOptions options{dir.path(), [] { return true; }, server.address()};
  SilentProgress progress;
  RunPipeline(options, progress);
  std::string csv = ReadFile(dir / kCsvFileName);
  EXPECT_NE(csv.find("\"www.example.co.jp\""), std::string::npos) << csv;
  // An address without a name stays in the CSV as it was logged.
  EXPECT_NE(csv.find("\"198.51.100.99\""), std::string::npos) << csv;
  RunPipeline(options, progress);
  // One query per address over both runs: the second run takes even the failed lookup from the
  // cache.
  EXPECT_EQ(server.AllPtrQueries(), 2);
  Database db = Database::Open(dir / kDatabaseFileName);
  EXPECT_EQ(db.QueryInteger("select count(*) from nametmp"), 2);
  // The cache holds the name in the server's letter case, while the CSV has it in lower case.
  EXPECT_EQ(db.QueryInteger("select count(*) from nametmp where host = 'www.Example.co.jp'"), 1);
}

}  // namespace
}  // namespace movrel
