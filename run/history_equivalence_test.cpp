// Runs over generated histories, with edits by another program between them, give the same
// registry, page and tables as the domain stages did when they worked from one hosttmp row per
// stored entry. That earlier form is written out here as the reference: its host table and its
// statistics statements, with stages 1, 2, 4, 5 and 7 (which read the same tables either way)
// taken from the library.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/log_to_csv.h"
#include "domains/derive_domains.h"
#include "domains/domain_stats.h"
#include "domains/registry.h"
#include "domains/reverse_labels.h"
#include "merge/csv_to_log.h"
#include "report/link_list.h"
#include "run/clear_work_tables.h"
#include "run/run_pipeline.h"
#include "store/schema.h"
#include "testing/recording_progress.h"
#include "testing/stage_fixture.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// ---- the reference: one hosttmp row per stored entry ---------------------------------------

void ReferenceHostTable(Database& db) {
  db.Execute("delete from hosttmp");
  RowAppender rows(db, "hosttmp",
                   {"host", "revhost", "dom1", "dom2", "dom3", "dom4", "dom5", "dom6", "dom7",
                    "dom8", "dom9", "logtime"});
  for (RecordSet entries(db, "select remotehost, logtime from accesslog order by remotehost");
       !entries.Eof(); entries.MoveNext()) {
    const std::string host(entries.Text(0));
    const std::string revhost = ReverseLabels(host) + ".";
    const std::vector<std::string_view> labels = LabelsFromRight(host);
    rows.Set(0, std::string_view(host));
    rows.Set(1, std::string_view(revhost));
    for (int k = 0; k < 9; ++k) {
      rows.Set(2 + k, k < int(labels.size()) ? labels[k] : std::string_view(""));
    }
    if (entries.IsNull(1)) {
      rows.Set(11, nullptr);
    } else {
      rows.Set(11, entries.Text(1));
    }
    rows.Store();
  }
}

void ReferenceStats(Database& db) {
  struct Row {
    int64_t rowid;
    std::string domain;
  };
  std::vector<Row> registry;
  for (RecordSet set(db, "select rowid, domain from domain order by domain"); !set.Eof();
       set.MoveNext()) {
    registry.push_back({set.Integer(0), std::string(set.Text(1))});
  }
  Statement update(
      db, "update domain set firsttime = ?1, lasttime = ?2, counter = ?3 where rowid = ?4");
  for (const Row& row : registry) {
    std::string first = "2000-01-01 00:00:00", last = first;
    int64_t count = 0;
    if (!row.domain.empty()) {
      const std::string prefix = HostPrefix(row.domain), bound = PrefixUpperBound(prefix);
      RecordSet visits(db,
                       "select min(logtime), max(logtime), count(*) from hosttmp"
                       " where revhost >= ?1 collate nocase and revhost < ?2 collate nocase",
                       {std::string_view(prefix), std::string_view(bound)});
      if (!visits.IsNull(0)) first = visits.Text(0);
      if (!visits.IsNull(1)) last = visits.Text(1);
      count = visits.Integer(2);
    }
    update.Bind({std::string_view(first), std::string_view(last), count, row.rowid});
    update.Step();
    update.Reset();
  }
}

void ReferenceRun(const std::filesystem::path& dir) {
  RecordingProgress progress;
  TextCodec codec("UTF-8");
  RunReport report;
  StageContext context{dir, progress, codec, report, {}};
  Database db = Database::Open(dir / kDatabaseFileName);
  EnsureIndexes(db);
  ConvertLogToCsv(db, context);
  LoadCsvIntoLog(db, context);
  ReferenceHostTable(db);
  DeriveDomains(db, context);
  RegisterNewDomains(db, context);
  ReferenceStats(db);
  WriteLinkList(db, context);
  ClearWorkTables(db, progress);
  db.Close();
}

// ---- generated histories -------------------------------------------------------------------

const std::vector<std::string> kHosts = {
    "www.example.com",
    "WWW.Example.COM",
    "mail.example.com",
    "example.com",
    "www.example.co.jp",
    "a.city.yokohama.jp",
    "x.shinjuku.tokyo.jp",
    "192.168.0.1",
    "10.0.0.7",
    "localhost",
    ".",
    "example.com.",
    "a.b.c.d.e.f.g.h.i.j.k",
    "www.ex_mple.org",
    "www.ex%mple.org",
    "www.examplex.org",
    "www.example.org",
    "host.example.fr",
    "www.example.co.uk",
    "EXAMPLE.ORG",
};

std::string LogTime(std::mt19937& random) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%s/2001:%02d:%02d:%02d", 1 + int(random() % 28),
                kMonths[random() % 6], int(random() % 24), int(random() % 60), int(random() % 60));
  return text;
}

// A log whose entries fall before, among and after those of earlier logs, with repeated lines;
// its hosts are `count` of kHosts from `first` on (wrapping round).
std::string GeneratedLog(std::mt19937& random, int lines, size_t first = 0,
                         size_t count = kHosts.size()) {
  // By the bytes sent: a built-in robot, a crawler only an owner's token names, or a person.
  static const char* const kAgents[] = {
      "agent", "Mozilla/5.0 (X11) OwnerCrawler/1.0",
      "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"};
  std::string log, line;
  for (int i = 0; i < lines; ++i) {
    if (i == 0 || random() % 8 != 0) {
      line = kHosts[(first + random() % count) % kHosts.size()] + " - - [" + LogTime(random) +
             " +0900] \"GET /" + std::to_string(random() % 5) + " HTTP/1.0\" 200 ";
      const unsigned bytes = random() % 3;
      line += std::to_string(bytes) + " \"-\" \"" + kAgents[bytes] + "\"\r\n";
    }
    log += line;  // one line in eight repeats the one before
  }
  return log;
}

// The edits another program makes after run `k` (the same on both files).
std::vector<std::string> OwnerEdits(int k, bool keyed) {
  const std::string entry = "insert into accesslog values (";
  switch (k) {
    case 0:
      return {entry + "'', '-', '-', '2001-03-03 03:03:03', 'GET /', 200, 0, '-', '-')",
              entry +
                  "'www.owner.example.net', '-', '-', '1999-01-01 00:00:00', 'GET /', 200, 0,"
                  " '-', '-')",
              "insert or replace into accesslog select * from accesslog where remotehost ="
              " 'www.example.com'",
              "update accesslog set request = 'GET /edited' where remotehost = 'localhost'",
              "insert into domain (domain, firsttime, lasttime, addr, title, comment, counter)"
              " values ('Example.NET', '2000-01-01 00:00:00', '2000-01-01 00:00:00',"
              " 'http://owner/', 'owner', 'mine', 7)",
              "insert into domain (domain) values (null)"};
    case 1:
      return {
          "delete from accesslog where remotehost = 'www.example.com' and logtime <"
          " '2001-03-01'",
          "update accesslog set remotehost = 'WWW.EXAMPLE.CO.JP' where remotehost ="
          " 'www.example.co.jp' and logtime > '2001-04-01'",
          "update domain set addr = 'http://changed/', counter = 0 where domain ="
          " 'example.com'"};
    case 2:
      return {"delete from accesslog where remotehost = 'mail.example.com'",
              "update or replace accesslog set logtime = '2001-12-31 23:59:59' where remotehost = "
              "'.' or"
              " remotehost = 'example.com.'",
              keyed ? "select 1"
                    : entry +
                          "'www.example.org', '-', '-', null, 'GET /', 200, 0, '-', '-'),"
                          " (null, '-', '-', '2001-02-02 02:02:02', 'GET /', 200, 0, '-',"
                          " '-'), ('www.example.org', '-', '-', '2001-01-01 00:00:00',"
                          " 'GET /', 200, 0, '-', '-')"};
    default:
      return {};
  }
}

// The edits after run `k` of a history whose runs each bring a fifth of the hosts: each edit
// concerns hosts or domains that the next run does not bring, and the summary and registry as
// well as the store.
std::vector<std::string> OwnerEditsBetweenPartialRuns(int k) {
  switch (k) {
    case 0:
      return {"delete from domain where domain = 'example.com'",
              "update hostsummary set hits = 99 where host = 'www.example.co.jp'",
              "delete from accesslog where remotehost = 'mail.example.com'"};
    case 1:
      return {"update domain set domain = 'moved.example' where domain = 'city.yokohama.jp'",
              "delete from hostsummary where host = 'localhost'",
              "update domain set counter = 1234, lasttime = '2030-01-01 00:00:00'"
              " where domain = 'example.co.jp'"};
    case 2:
      return {"insert into hostsummary (host, hits) values ('ghost.example.com', 3)",
              "insert into domain (domain) values ('EXAMPLE.com')",
              "delete from accesslog where remotehost = 'host.example.fr'"};
    case 3:
      return {"delete from domain",
              "insert into setting (name, value) values ('robot', 'ownercrawler')"};
    case 4:
      return {"update hostsummary set lasttime = null", "update hostsummary set humanhits = 0",
              "delete from domain where domain in ('example.org', 'example.co.uk')",
              "delete from accesslog where remotehost = 'www.example.co.uk'"};
    case 5:
      return {"delete from setting where name = 'robot'"};
    default:
      return {};
  }
}

class HistoryEquivalenceTest : public ::testing::TestWithParam<bool> {
 protected:
  // Two stores of the same kind (keyed or not, by the parameter): the reference, which its own
  // statements bring up to date, and the one the pipeline keeps.
  void SetUp() override {
    MakeStore(reference_, GetParam());
    MakeStore(summarised_, GetParam());
  }

  static void MakeStore(const TempDir& dir, bool keyed) {
    CreateDatabaseFile(dir / kDatabaseFileName);
    Database db = Database::Open(dir / kDatabaseFileName);
    // The owner's robot tokens, none yet.
    db.Execute(
        "create table setting (name text not null, value text not null,"
        " primary key (name, value)) without rowid");
    if (keyed) return;
    // A file made by other means: a store without the key, which may hold nulls.
    db.Execute("drop table accesslog");
    db.Execute(
        "create table accesslog (remotehost text, remotelogname text, remoteuser text,"
        " logtime text, request text, status integer, bytessent integer, referer text,"
        " useragent text)");
    db.Close();
  }

  static std::vector<std::string> Table(const TempDir& dir, const std::string& sql) {
    return QueryRows(dir / kDatabaseFileName, sql);
  }

  // Every host's figures in the summary, and as counted afresh from the store: its entries, and
  // those that neither Googlebot nor an owner's token names.
  static void ExpectSummaryAsCountedAfresh(const TempDir& dir, const std::string& run) {
    EXPECT_EQ(Table(dir,
                    "select host, hits, humanhits from hostsummary where hits > 0"
                    " order by host"),
              Table(dir,
                    "select coalesce(cast(remotehost as text), '') collate binary as h, count(*),"
                    " sum(coalesce(not (instr(lower(cast(useragent as text)), 'googlebot') or"
                    " exists (select 1 from setting where name = 'robot' and"
                    " instr(lower(cast(useragent as text)), lower(value)))), 1))"
                    " from accesslog group by h order by h"))
        << run;
  }

  static void OwnerRuns(const TempDir& dir, const std::string& sql) {
    movrel::OwnerRuns(dir / kDatabaseFileName, sql);
  }

  // Both stores read `log`, the reference by its own statements (ReferenceRun) and the other
  // through the pipeline; then their registries and pages are compared.
  static void RunBothAndCompareTheRegistryAndPage(const TempDir& reference,
                                                  const TempDir& summarised, const std::string& log,
                                                  const std::string& run) {
    WriteFile(reference / "access.log", log);
    WriteFile(summarised / "access.log", log);
    ReferenceRun(reference.path());
    RecordingProgress progress;
    RunPipeline({summarised.path(), {}, {}}, progress);
    EXPECT_EQ(Table(summarised, "select rowid, * from domain order by rowid"),
              Table(reference, "select rowid, * from domain order by rowid"))
        << run;
    EXPECT_EQ(ReadFile(summarised / kPageFileName), ReadFile(reference / kPageFileName)) << run;
  }

  static void EditBoth(const TempDir& reference, const TempDir& summarised,
                       const std::vector<std::string>& edits) {
    for (const std::string& edit : edits) {
      OwnerRuns(reference, edit);
      OwnerRuns(summarised, edit);
    }
  }

  TempDir reference_, summarised_;
};

TEST_P(HistoryEquivalenceTest, SameRegistryPageAndTablesAfterEveryRun) {
  std::mt19937 random(12);
  for (int k = 0; k < 4; ++k) {
    const std::string run = "run " + std::to_string(k + 1);
    RunBothAndCompareTheRegistryAndPage(reference_, summarised_, GeneratedLog(random, 120), run);
    const std::string entries = "select * from accesslog order by " + LogColumnList();
    EXPECT_EQ(Table(summarised_, entries), Table(reference_, entries)) << run;
    ExpectSummaryAsCountedAfresh(summarised_, run);
    EXPECT_EQ(Table(summarised_, "select * from nametmp order by ip"),
              Table(reference_, "select * from nametmp order by ip"))
        << run;
    EXPECT_EQ(Table(summarised_,
                    "select (select count(*) from hosttmp) + (select count(*) from domaintmp) +"
                    " (select count(*) from accesslogtmp)"),
              std::vector<std::string>{"0"})
        << run;
    EditBoth(reference_, summarised_, OwnerEdits(k, GetParam()));
  }
  // The histories exercised what they are meant to: entries, edits and owner rows.
  EXPECT_GT(Table(summarised_, "select * from accesslog").size(), 300u);
  EXPECT_GE(Table(summarised_, "select * from domain where counter > 0").size(), 8u);
}

TEST_P(HistoryEquivalenceTest, RunsThatBringOnlySomeHostsKeepEveryDomainExact) {
  std::mt19937 random(21);
  for (int k = 0; k < 7; ++k) {
    const std::string run = "run " + std::to_string(k + 1);
    RunBothAndCompareTheRegistryAndPage(reference_, summarised_,
                                        GeneratedLog(random, 60, size_t{5} * (k % 4), 5), run);
    EXPECT_EQ(Table(summarised_,
                    "select (select count(*) from hosttmp) + (select count(*) from domaintmp) +"
                    " (select count(*) from domainstale) + (select count(*) from domainlost) +"
                    " (select count(*) from hostsummary where changed)"),
              std::vector<std::string>{"0"})
        << run;
    ExpectSummaryAsCountedAfresh(summarised_, run);
    EditBoth(reference_, summarised_, OwnerEditsBetweenPartialRuns(k));
  }
  // Deleted and renamed rows came back, the owner's row kept its own figures exact.
  EXPECT_EQ(Table(summarised_,
                  "select count(*) from domain where domain in ('example.com', 'city.yokohama.jp',"
                  " 'example.co.jp', 'example.org')"),
            std::vector<std::string>{"4"});
}

// With a trigger gone, the next run rebuilds the summary; when the owner emptied the store
// meanwhile, no host is left to mark changed, and every domain must still lose its visits.
TEST_P(HistoryEquivalenceTest, AStoreEmptiedWhileATriggerWasGoneLeavesNoVisitsBehind) {
  std::mt19937 random(5);
  RunBothAndCompareTheRegistryAndPage(reference_, summarised_, GeneratedLog(random, 60), "run 1");
  ExpectSummaryAsCountedAfresh(summarised_, "run 1");
  // The reference's own run reads the summary's triggers as they are: it sees the delete whole.
  OwnerRuns(reference_, "delete from accesslog");
  OwnerRuns(summarised_, "drop trigger hostsummary_delete");
  OwnerRuns(summarised_, "delete from accesslog");
  RunBothAndCompareTheRegistryAndPage(reference_, summarised_, "", "run 2");
  ExpectSummaryAsCountedAfresh(summarised_, "run 2");
  EXPECT_EQ(Table(summarised_, "select count(*) from domain where counter <> 0"),
            std::vector<std::string>{"0"});
  EXPECT_GE(Table(summarised_, "select * from domain").size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(KeyedAndUnkeyedStores, HistoryEquivalenceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Keyed" : "Unkeyed"; });

}  // namespace
}  // namespace movrel
