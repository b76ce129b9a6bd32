#include "merge/csv_to_log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/stage.h"
#include "files/text_file.h"
#include "merge/csv_record.h"
#include "store/host_summary.h"
#include "store/merged_prefix.h"
#include "store/schema.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

constexpr char kAllColumns[] =
    "select remotehost, remotelogname, remoteuser, logtime, request, status, bytessent,"
    " referer, useragent from accesslog order by 1, 2, 3, 4, 5, 6, 7, 8, 9";

std::string CsvLine(std::string_view host, std::string_view time = "10/Oct/2000 13:55:36",
                    std::string_view agent = "agent") {
  return "\"" + std::string(host) + "\",\"-\",\"-\",\"" + std::string(time) +
         "\",\"GET / HTTP/1.0\",200,2326,\"-\",\"" + std::string(agent) + "\"\r\n";
}

void Load(StageFixture& f, const std::string& csv) {
  WriteFile(f.File(kCsvFileName), csv);
  LoadCsvIntoLog(f.db_, f.context_);
}

TEST(LoadCsvIntoLogTest, LoadingTheSameCsvTwiceChangesNothing) {
  StageFixture f;
  const std::string csv = CsvLine("a.example.com") + CsvLine("a.example.com") +
                          CsvLine("b.example.com") +
                          CsvLine("a.example.com", "11/Oct/2000 13:55:36");
  Load(f, csv);
  std::vector<std::string> first = f.Rows(kAllColumns);
  EXPECT_EQ(first.size(), 3u);  // the two equal entries are one row
  EXPECT_EQ(f.report_.new_entries, 3);
  Load(f, csv);
  EXPECT_EQ(f.Rows(kAllColumns), first);
  EXPECT_EQ(f.report_.new_entries, 3);  // nothing new the second time
  EXPECT_TRUE(f.Rows("select * from accesslogtmp").empty());
}

TEST(LoadCsvIntoLogTest, CutsTextsAt255CharactersSoEntriesThatDifferLaterMerge) {
  StageFixture f;
  const std::string long_agent(254, 'x');
  // Characters, not bytes: the 255th is a two-byte character in both.
  Load(f, CsvLine("h", "10/Oct/2000 13:55:36", long_agent + "é1") +
              CsvLine("h", "10/Oct/2000 13:55:36", long_agent + "é2"));
  EXPECT_EQ(f.Rows("select useragent from accesslog"), std::vector<std::string>{long_agent + "é"});
  // The progress text names the host as read, not cut.
  const std::string long_host(300, 'h');
  Load(f, CsvLine(long_host));
  EXPECT_EQ(f.progress_.With("status=C").back(),
            "status=CSVから転送中(2000/10/10 13:55:36/" + long_host + ")...");
  EXPECT_EQ(f.Rows("select length(remotehost) from accesslog where remotehost like 'hh%'"),
            std::vector<std::string>{"255"});
}

TEST(LoadCsvIntoLogTest, DrivesTheBarsAndStatusLine) {
  StageFixture f;
  Load(f, CsvLine("a.example.com") + "\"broken\r\n");
  const std::vector<std::string> expected = {
      "item.min=0",
      "item.max=3",
      "item.value=0",
      "item.value=1",
      "status=CSVから転送中(2000/10/10 13:55:36/a.example.com)...",
      "yield",
      "item.value=2",
      "yield",  // the unreadable record is counted and skipped
      "status=",
      "item.min=0",
      "item.max=100",
      "item.value=0"};
  EXPECT_EQ(f.progress_.events(), expected);
  EXPECT_EQ(f.report_.csv_records.count, 1);
  EXPECT_EQ(f.report_.csv_records.first_line, 2);
}

TEST(LoadCsvIntoLogTest, StoresTypedValues) {
  StageFixture f;
  Load(f,
       "\"\",\"-\",\"-\",\"10/Oct/2000 13:55:36\",\"GET\",abc,3000000000,\"-\",\"a\"\r\n"
       "\"h\",\"-\",\"-\",\"10/Oct/2000 13:55:36\",\"GET\",404.5,2.5,\"-\",\"a\"\r\n");
  EXPECT_EQ(f.Rows("select remotehost, typeof(remotehost), status, bytessent from accesslog"
                   " order by remotehost"),
            (std::vector<std::string>{"|text|0|3000000000", "h|text|404|2"}));
}

// The merge compares only the new entries with the store; the form it replaces gathered the
// whole store and the new entries in accesslogtmp and rebuilt accesslog from their distinct
// rows. Both must leave the same rows.
void MergeByRebuilding(StageFixture& f, const std::string& csv) {
  f.db_.Execute("delete from accesslogtmp");
  f.db_.Execute("insert into accesslogtmp select * from accesslog ");
  RowAppender tmp(f.db_, "accesslogtmp",
                  {"remotehost", "remotelogname", "remoteuser", "logtime", "request", "status",
                   "bytessent", "referer", "useragent"});
  WriteFile(f.File(kCsvFileName), csv);
  LineReader reader(f.File(kCsvFileName));
  std::string_view line;
  while (reader.Next(line)) {
    AccessRecord r;
    ASSERT_EQ(ReadCsvRecord(line, r), "");
    const BoundValue values[] = {FirstChars(r.host, 255),
                                 FirstChars(r.remote_log_name, 255),
                                 FirstChars(r.remote_user, 255),
                                 std::string_view(r.time),
                                 FirstChars(r.request, 255),
                                 r.status,
                                 r.bytes_sent,
                                 FirstChars(r.referrer, 255),
                                 FirstChars(r.user_agent, 255)};
    for (int i = 0; i < 9; ++i) tmp.Set(i, values[i]);
    tmp.Store();
  }
  f.db_.Execute("delete from accesslog");
  f.db_.Execute(
      "insert into accesslog select distinct remotehost, remotelogname, remoteuser, logtime, "
      "request, status, bytessent, referer, useragent from accesslogtmp ");
  f.db_.Execute("delete from accesslogtmp");
}

// A store as a file made by other means may have it: a plain table without the nine-column key.
void MakeStoreUnkeyed(StageFixture& f) {
  f.db_.Execute("drop table accesslog");
  f.db_.Execute(
      "create table accesslog (remotehost text, remotelogname text, remoteuser text,"
      " logtime text, request text, status integer, bytessent integer, referer text,"
      " useragent text)");
  EnsureIndexes(f.db_);
  ASSERT_FALSE(StoreIsKeyed(f.db_));
}

TEST(LoadCsvIntoLogTest, MergeEqualsRebuildingFromTheDistinctUnion) {
  const std::string first_log = CsvLine("a") + CsvLine("a") + CsvLine("B") + CsvLine("b") +
                                CsvLine("", "01/Jan/2001 00:00:00");
  const std::string second_log = CsvLine("b") + CsvLine("a", "11/Oct/2000 13:55:36") +
                                 CsvLine("a", "10/Oct/2000 13:55:36", "other") +
                                 CsvLine("a", "10/Oct/2000 13:55:36", std::string(300, 'z')) +
                                 CsvLine("a", "10/Oct/2000 13:55:36", std::string(301, 'z')) +
                                 CsvLine("c");
  // Another program stored an entry like the coming c, but with its host as a blob: a value of
  // another type, so no equal entry.
  const char owner_edit[] =
      "insert into accesslog values (cast('c' as blob), '-', '-', '2000-10-10 13:55:36',"
      " 'GET / HTTP/1.0', 200, 2326, '-', 'agent')";
  for (bool keyed : {true, false}) {
    StageFixture merged, rebuilt;
    if (!keyed) MakeStoreUnkeyed(merged);
    EXPECT_EQ(StoreIsKeyed(merged.db_), keyed);
    for (const std::string* log : {&first_log, &second_log}) {
      Load(merged, *log);
      MergeByRebuilding(rebuilt, *log);
      EXPECT_EQ(merged.Rows(kAllColumns), rebuilt.Rows(kAllColumns)) << "keyed " << keyed;
      if (log == &first_log) {
        merged.db_.Execute(owner_edit);
        rebuilt.db_.Execute(owner_edit);
      }
    }
    EXPECT_EQ(merged.Rows(kAllColumns).size(), 9u);
  }
}

// New entries go into a keyed store many rows to one insert. A store made by other means may
// compare a column ignoring case: then two entries that differ only in case are one, the insert
// stores fewer rows than it was given, and its rows go in one by one instead.
TEST(LoadCsvIntoLogTest, StoreThatIgnoresCaseCountsOnlyWhatItStored) {
  StageFixture f;
  f.db_.Execute("drop table accesslog");
  f.db_.Execute(
      "create table accesslog (remotehost text collate nocase, remotelogname text,"
      " remoteuser text, logtime text, request text, status integer, bytessent integer,"
      " referer text, useragent text, primary key (logtime, remotehost, remotelogname,"
      " remoteuser, request, status, bytessent, referer, useragent)) without rowid");
  ASSERT_TRUE(StoreIsKeyed(f.db_));
  std::string csv = CsvLine("Host") + CsvLine("hOST");
  for (int i = 0; i < 100; ++i) csv += CsvLine("h" + std::to_string(i));
  Load(f, csv);
  EXPECT_EQ(f.report_.new_entries, 101);
  EXPECT_EQ(f.Rows("select count(*) from accesslog"), std::vector<std::string>{"101"});
  // The first of the two in the log is the one stored.
  EXPECT_EQ(f.Rows("select remotehost from accesslog where remotehost = 'host'"),
            std::vector<std::string>{"Host"});
}

// An owner's trigger may quietly refuse entries of a store that is otherwise as made: the
// merge's many-row inserts must notice and count only what was stored.
TEST(LoadCsvIntoLogTest, OwnersTriggerThatRefusesEntriesCountsOnlyWhatWasStored) {
  StageFixture f;
  f.db_.Execute(
      "create trigger owners_filter before insert on accesslog when new.remotehost = 'robot'"
      " begin select raise(ignore); end");
  std::string csv;
  for (int i = 0; i < 200; ++i) csv += CsvLine(i % 10 == 3 ? "robot" : "h" + std::to_string(i));
  Load(f, csv);
  EXPECT_EQ(f.report_.new_entries, 180);
  EXPECT_EQ(f.Rows("select count(*), count(distinct remotehost) from accesslog"),
            std::vector<std::string>{"180|180"});
}

TEST(LoadCsvIntoLogTest, FailedMergeLeavesTheStoreAsItWas) {
  StageFixture f;
  Load(f, CsvLine("a") + CsvLine("b"));
  const std::vector<std::string> before = f.Rows(kAllColumns);
  f.db_.Execute(
      "create trigger fail_rebuild before insert on accesslog when new.remotehost = 'boom' "
      "begin select raise(abort, 'injected failure'); end");
  WriteFile(f.File(kCsvFileName), CsvLine("c") + CsvLine("boom") + CsvLine("d"));
  try {
    LoadCsvIntoLog(f.db_, f.context_);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kDatabase);
    EXPECT_NE(std::string(error.what()).find("injected failure"), std::string::npos);
  }
  EXPECT_EQ(f.Rows(kAllColumns), before);
}

TEST(LoadCsvIntoLogTest, MissingCsvFailsWithTheStoreUnchanged) {
  StageFixture f;
  Load(f, CsvLine("a"));
  std::filesystem::remove(f.File(kCsvFileName));
  EXPECT_THROW(LoadCsvIntoLog(f.db_, f.context_), Error);
  EXPECT_EQ(f.Rows("select remotehost from accesslog"), std::vector<std::string>{"a"});
}

// What a merge shows and leaves, all but how much of the file it knew to be stored; with or
// without what it showed on the way.
std::string Outcome(StageFixture& f, bool with_progress = true) {
  std::string outcome;
  for (const std::string& row : f.Rows(kAllColumns)) outcome += row + "\n";
  for (const std::string& row : f.Rows("select * from hostsummary order by host")) {
    outcome += row + "\n";
  }
  const RunReport& r = f.report_;
  outcome += "new " + std::to_string(r.new_entries) + " held " +
             std::to_string(r.held_through_record) + " skipped " +
             std::to_string(r.csv_records.count) + "@" + std::to_string(r.csv_records.first_line) +
             " " + r.csv_records.first_reason + "\n";
  if (with_progress) {
    for (const std::string& event : f.progress_.events()) outcome += event + "\n";
  }
  return outcome;
}

// Merges `csv` with what the fixture remembers; in `twin`, which has been through the same, the
// same merge without anything remembered must end alike.
void LoadBoth(StageFixture& f, StageFixture& twin, const std::string& csv) {
  for (StageFixture* fixture : {&f, &twin}) {
    fixture->report_ = {};
    fixture->progress_.Clear();
  }
  ForgetMergedPrefix(twin.db_);
  Load(f, csv);
  Load(twin, csv);
  EXPECT_EQ(twin.report_.known_stored_records, 0);
  EXPECT_EQ(Outcome(f), Outcome(twin));
}

const std::string kMerged = CsvLine("a") + "\"broken\r\n" + CsvLine("b") + CsvLine("c");

TEST(LoadCsvIntoLogTest, RecordsOfTheFileMergedLastAreNeitherLookedUpNorInserted) {
  StageFixture f, twin;
  LoadBoth(f, twin, kMerged);
  EXPECT_EQ(f.report_.known_stored_records, 0);  // nothing remembered yet
  // The same file again: every record counts as refused by the store, the broken one is
  // reported as before.
  LoadBoth(f, twin, kMerged);
  EXPECT_EQ(f.report_.known_stored_records, 3);
  EXPECT_EQ(f.report_.held_through_record, 4);
  EXPECT_EQ(f.report_.csv_records.count, 1);
  // The file grown: its new records go the usual way, an old one among them included.
  LoadBoth(f, twin, kMerged + CsvLine("d") + CsvLine("a") + CsvLine("e"));
  EXPECT_EQ(f.report_.known_stored_records, 3);
  EXPECT_EQ(f.report_.new_entries, 2);
  // A file that is not remembered (one whose last line has no end yet, which may still grow,
  // or an empty one) leaves the file remembered before.
  const std::string grown = kMerged + CsvLine("d") + CsvLine("a") + CsvLine("e");
  LoadBoth(f, twin, grown + "\"f\"");
  EXPECT_EQ(f.report_.known_stored_records, 6);
  LoadBoth(f, twin, "");
  LoadBoth(f, twin, grown + CsvLine("f"));
  EXPECT_EQ(f.report_.known_stored_records, 6);
}

// A last line without its end may be the start of a record that the log's writer has yet to
// finish: the file is not remembered, so that the grown line is read whole next time.
TEST(LoadCsvIntoLogTest, AFileWhoseLastLineHasNoEndIsNotRemembered) {
  const std::string records = CsvLine("a") + CsvLine("b");
  const std::string unended = CsvLine("c").substr(0, 4);  // "c" and the comma after it
  StageFixture f, twin;
  LoadBoth(f, twin, records + unended);
  EXPECT_EQ(f.report_.csv_records.count, 1);
  LoadBoth(f, twin, records + CsvLine("c"));
  EXPECT_EQ(f.report_.known_stored_records, 0);
  EXPECT_EQ(f.report_.new_entries, 1);
}

// When every line of the file merged last was a record, the merge does not even read those
// lines again: it reads on after them, and ends as reading them would have, but for the item bar,
// which moves over the lines it reads.
TEST(LoadCsvIntoLogTest, AFileMergedWholeIsNotReadAgain) {
  const std::string merged = CsvLine("a") + CsvLine("b") + CsvLine("c");
  const std::string grown =
      merged + CsvLine("d") + "\"broken\r\n" + CsvLine("a", "11/Oct/2000 13:55:36");
  StageFixture f, twin;
  for (const std::string* csv : {&merged, &merged, &grown}) {
    for (StageFixture* fixture : {&f, &twin}) {
      fixture->report_ = {};
      fixture->progress_.Clear();
    }
    ForgetMergedPrefix(twin.db_);
    Load(f, *csv);
    Load(twin, *csv);
    EXPECT_EQ(Outcome(f, false), Outcome(twin, false));
  }
  EXPECT_EQ(f.report_.known_stored_records, 3);
  EXPECT_EQ(f.report_.held_through_record, 3);
  EXPECT_EQ(f.report_.csv_records.first_line, 5);
  EXPECT_EQ(f.progress_.With("item.max=").front(), "item.max=4");  // lines 4 to 6
  EXPECT_EQ(f.progress_.With("status=").front(), "status=CSVから転送中(2000/10/10 13:55:36/d)...");
  EXPECT_EQ(twin.progress_.With("item.max=").front(), "item.max=7");
}

TEST(LoadCsvIntoLogTest, WhatMayHaveLostTheStoreARowOrChangedTheFileForgetsTheMergedFile) {
  struct Case {
    const char* name;
    const char* owner_sql;      // run between the two merges
    bool start_of_run = false;  // then the run's start checks the summary's triggers
    std::string csv = kMerged;  // merged the second time
    const char* setup_sql = "";  // run before the first merge
  };
  const Case cases[] = {
      {"first line changed", "", false, CsvLine("A") + kMerged.substr(CsvLine("a").size())},
      {"shorter file", "", false, kMerged.substr(0, kMerged.size() - CsvLine("c").size())},
      {"delete", "delete from accesslog where remotehost = 'b'"},
      {"update", "update accesslog set remotehost = 'x' where remotehost = 'b'"},
      {"insert or replace of an equal row",
       "insert or replace into accesslog select * from accesslog where remotehost = 'b'"},
      {"insert",
       "insert into accesslog values ('z', '-', '-', '2001-01-01 00:00:00', 'GET / HTTP/1.0',"
       " 200, 1, '-', 'agent')"},
      {"an index of the owner's", "create index owner_index on accesslog (remotehost)"},
      {"a trigger dropped meanwhile",
       "drop trigger hostsummary_delete; delete from accesslog where remotehost = 'b'; ", true},
      // Two rows, even equal ones, are none of the merge's doing.
      {"a second row in mergedcsv", "insert into mergedcsv select * from mergedcsv"},
      // The records it refused must be stored once it is gone.
      {"an owner's trigger that refused records, dropped", "drop trigger owners_filter", false,
       kMerged,
       "create trigger owners_filter before insert on accesslog when new.remotehost = 'b'"
       " begin select raise(ignore); end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StageFixture f, twin;
    f.db_.Execute(c.setup_sql);
    twin.db_.Execute(c.setup_sql);
    LoadBoth(f, twin, kMerged);
    f.db_.Execute(c.owner_sql);
    twin.db_.Execute(c.owner_sql);
    if (c.start_of_run) {
      EnsureHostSummary(f.db_);
      EnsureHostSummary(twin.db_);
    }
    LoadBoth(f, twin, c.csv);
    EXPECT_EQ(f.report_.known_stored_records, 0);
  }
}

TEST(LoadCsvIntoLogTest, AFailedMergeLeavesTheFileMergedBeforeItRemembered) {
  StageFixture f, twin;
  LoadBoth(f, twin, kMerged);
  const std::string failing = kMerged + CsvLine("d") + CsvLine("boom");
  for (StageFixture* fixture : {&f, &twin}) {
    fixture->db_.Execute(
        "create trigger fail_merge before insert on accesslog when new.remotehost = 'boom' "
        "begin select raise(abort, 'injected failure'); end");
    WriteFile(fixture->File(kCsvFileName), failing);
    EXPECT_THROW(LoadCsvIntoLog(fixture->db_, fixture->context_), Error);
    fixture->db_.Execute("drop trigger fail_merge");
  }
  LoadBoth(f, twin, failing);
  EXPECT_EQ(f.report_.known_stored_records, 3);  // those of the file merged before
  EXPECT_EQ(f.report_.new_entries, 2);
}

}  // namespace
}  // namespace movrel
