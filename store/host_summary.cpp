// Hosts and times are read from accesslog the way the domain stages have always read them: the
// host as text with an absent one as empty text, the time as text. So the summary holds the same
// figures whatever types an owner's edits left in the store.
//
// Why each trigger exists:
//  - insert: the new entry counts for its host at once (a few microseconds per row, which is
//    why the program's own merge turns the triggers off and writes one upsert per host instead).
//  - replace: "insert or replace" of an entry equal to a stored one deletes the stored row
//    without firing delete triggers (unless recursive triggers are on) and then inserts: the
//    insert trigger alone would count that entry twice, so the host is marked stale before.
//  - delete and update: the host (both hosts of an update) is marked stale; an update that
//    replaces a conflicting row is covered as well, since that row equals the new one.
//  - kept (on hostsummary itself): a row that is not stale cannot simply go, or the entries of
//    its host would be missing from the figures for good, even after other programs add
//    entries to the host. A row deleted by anyone comes back as a stale host with no figures, so
//    that the next run recomputes it: `delete from hostsummary` has every host recomputed. The
//    program itself deletes only stale rows, of hosts whose entries are gone.
// Insert, delete and update also forget the file the last merge read (store/merged_prefix.h).
#include "store/host_summary.h"

#include <algorithm>
#include <string>
#include <vector>

#include "store/merged_prefix.h"
#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kTable[] =
    "CREATE TABLE hostsummary (host TEXT PRIMARY KEY, hits INTEGER NOT NULL, firsttime TEXT,"
    " lasttime TEXT, stale INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID";

constexpr const char* kTriggerNames[] = {"hostsummary_insert", "hostsummary_replace",
                                         "hostsummary_delete", "hostsummary_update",
                                         "hostsummary_kept"};

std::string HostOf(const char* row) {
  return std::string("coalesce(CAST(") + row + ".remotehost AS TEXT), '')";
}
std::string TimeOf(const char* row) { return std::string("CAST(") + row + ".logtime AS TEXT)"; }

// The trigger bodies update a host's row or add it when there is none, in two plain statements
// rather than an upsert, so that SQLite tools older than upserts (3.24) can still read the
// schema. Neither statement can meet a conflict, whatever policy the firing statement names.
std::string AddRowUnlessThere(const std::string& host, const std::string& values) {
  return "INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale) SELECT " + host + ", " +
         values + " WHERE NOT EXISTS (SELECT 1 FROM hostsummary WHERE host = " + host + ");";
}

std::string MarkStale(const char* row) {
  const std::string host = HostOf(row);
  return "UPDATE hostsummary SET stale = 1 WHERE host = " + host + "; " +
         AddRowUnlessThere(host, "0, NULL, NULL, 1");
}

// Adds one entry to its host's figures; min() and max() of two values where a null stands for
// "no time".
std::string CountEntry(const char* row) {
  const std::string host = HostOf(row), time = TimeOf(row);
  return "UPDATE hostsummary SET hits = hits + 1, firsttime = coalesce(min(firsttime, " + time +
         "), firsttime, " + time + "), lasttime = coalesce(max(lasttime, " + time +
         "), lasttime, " + time + ") WHERE host = " + host + "; " +
         AddRowUnlessThere(host, "1, " + time + ", " + time + ", 0");
}

// The same fold for the program's own upsert of a host's figures.
constexpr char kFoldTimes[] =
    " firsttime = coalesce(min(firsttime, excluded.firsttime), firsttime, excluded.firsttime),"
    " lasttime = coalesce(max(lasttime, excluded.lasttime), lasttime, excluded.lasttime)";

std::string EqualStoredEntry() {
  return "SELECT 1 FROM accesslog WHERE logtime = new.logtime AND remotehost = new.remotehost"
         " AND remotelogname = new.remotelogname AND remoteuser = new.remoteuser"
         " AND request = new.request AND status = new.status AND bytessent = new.bytessent"
         " AND referer = new.referer AND useragent = new.useragent";
}

// In the order of kTriggerNames.
std::vector<std::string> TriggerStatements() {
  return {
      "CREATE TRIGGER hostsummary_insert AFTER INSERT ON accesslog BEGIN " + CountEntry("new") +
          " " + kForgetMergedPrefix + " END",
      "CREATE TRIGGER hostsummary_replace BEFORE INSERT ON accesslog WHEN EXISTS (" +
          EqualStoredEntry() + ") BEGIN " + MarkStale("new") + " END",
      "CREATE TRIGGER hostsummary_delete AFTER DELETE ON accesslog BEGIN " + MarkStale("old") +
          " " + kForgetMergedPrefix + " END",
      "CREATE TRIGGER hostsummary_update AFTER UPDATE ON accesslog BEGIN " + MarkStale("old") +
          " " + MarkStale("new") + " " + kForgetMergedPrefix + " END",
      "CREATE TRIGGER hostsummary_kept AFTER DELETE ON hostsummary WHEN NOT old.stale BEGIN"
      " INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale) VALUES (old.host, 0,"
      " NULL, NULL, 1); END",
  };
}

// Every entry of the store as (host, logtime), read as the summary counts them.
const std::string kEntries = "SELECT " + HostOf("accesslog") + " COLLATE BINARY AS host, " +
                             TimeOf("accesslog") + " AS logtime FROM accesslog";

const std::string kRebuild =
    "INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale)"
    " SELECT host, count(*), min(logtime), max(logtime), 0 FROM (" +
    kEntries + ") GROUP BY host";

const std::string kRecomputeStale =
    "INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale)"
    " SELECT host, count(*), min(logtime), max(logtime), 0 FROM (" +
    kEntries +
    ") WHERE host IN (SELECT host FROM hostsummary WHERE stale) GROUP BY host"
    " ON CONFLICT (host) DO UPDATE SET hits = excluded.hits, firsttime = excluded.firsttime,"
    " lasttime = excluded.lasttime, stale = 0";

// Makes the triggers as this program writes them; true when any was missing or different.
bool EnsureTriggers(Database& db) {
  const std::vector<std::string> statements = TriggerStatements();
  bool whole = true;
  for (size_t i = 0; i < statements.size(); ++i) {
    whole = whole && StoredSchemaSql(db, "trigger", kTriggerNames[i]) == statements[i];
  }
  if (whole) return false;
  DropHostSummaryTriggers(db);
  CreateHostSummaryTriggers(db);
  return true;
}

bool EmptyBesideEntries(Database& db) {
  return db.QueryInteger(
             "select not exists (select 1 from hostsummary)"
             " and exists (select 1 from accesslog)") != 0;
}

}  // namespace

const std::string kAddToHostSummary =
    std::string(
        "INSERT INTO hostsummary (host, hits, firsttime, lasttime) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (host) DO UPDATE SET hits = hits + excluded.hits,") +
    kFoldTimes;

void CreateHostSummary(Database& db) {
  db.Execute(kTable);
  EnsureMergedPrefixTable(db);
  CreateHostSummaryTriggers(db);
}

void EnsureHostSummary(Database& db) {
  Transaction transaction(db);
  const bool new_table = EnsureTableAsWritten(db, "hostsummary", kTable);
  EnsureMergedPrefixTable(db);
  const bool new_triggers = EnsureTriggers(db);
  // Rows may have gone while a trigger was missing.
  if (new_triggers) ForgetMergedPrefix(db);
  if (new_table || new_triggers || EmptyBesideEntries(db)) {
    // Without hostsummary_kept, which would bring every deleted row back.
    DropHostSummaryTriggers(db);
    db.Execute("DELETE FROM hostsummary");
    db.Execute(kRebuild);
    CreateHostSummaryTriggers(db);
  }
  transaction.Commit();
}

void RefreshStaleHosts(Database& db) {
  if (db.QueryInteger("select exists (select 1 from hostsummary where stale)") == 0) return;
  db.Execute(kRecomputeStale);
  db.Execute("DELETE FROM hostsummary WHERE stale");
}

void DropHostSummaryTriggers(Database& db) {
  for (const char* name : kTriggerNames) {
    db.Execute(std::string("DROP TRIGGER IF EXISTS ") + name);
  }
}

bool IsHostSummaryTrigger(std::string_view sql) {
  const std::vector<std::string> statements = TriggerStatements();
  return std::find(statements.begin(), statements.end(), sql) != statements.end();
}

void CreateHostSummaryTriggers(Database& db) {
  for (const std::string& statement : TriggerStatements()) db.Execute(statement);
}

}  // namespace movrel
