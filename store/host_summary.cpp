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
// Insert, delete and update also forget the file the last merge read (store/merged_prefix.h).
//
// Every writer of this program sets `changed` whenever it changes a host's figures, so the three
// triggers on the summary itself (added, edited, dropped) see only other programs' edits: a row
// inserted, updated or deleted with `changed` left at 0. Each of them makes the host stale (a
// deleted row comes back as a stale one: otherwise the entries of its host would be missing
// from the figures for good), so that the next run recomputes it from the store and passes it
// to the domain stages. The program itself deletes only changed rows of hosts without entries.
#include "store/host_summary.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <optional>
#include <vector>

#include "store/merged_prefix.h"
#include "store/robot_agents.h"
#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kTable[] =
    "CREATE TABLE hostsummary (host TEXT PRIMARY KEY, hits INTEGER NOT NULL, firsttime TEXT,"
    " lasttime TEXT, stale INTEGER NOT NULL DEFAULT 0, revhost TEXT,"
    " changed INTEGER NOT NULL DEFAULT 0, humanhits INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID";

// The changed hosts, so that a run finds them without reading the others; the stale ones, few
// as a rule, so that a run learns there are none without reading the changed ones; the domains'
// hosts by reversed name; and those of them that only robots visited, few beside the others, so
// that the page finds the domains that robots alone may have visited without reading the others'
// hosts.
const char* const kSummaryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS hostsummary_changed ON hostsummary (host) WHERE changed",
    "CREATE INDEX IF NOT EXISTS hostsummary_stale ON hostsummary (host) WHERE stale",
    "CREATE INDEX IF NOT EXISTS hostsummary_revhost ON hostsummary (revhost COLLATE NOCASE)"
    " WHERE revhost IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS hostsummary_robots ON hostsummary (revhost COLLATE NOCASE)"
    " WHERE revhost IS NOT NULL AND humanhits = 0 AND hits > 0",
};

// The first four on accesslog, the others (from kFirstEditTrigger on) on hostsummary.
constexpr size_t kFirstEditTrigger = 4;
constexpr const char* kTriggerNames[] = {
    "hostsummary_insert", "hostsummary_replace", "hostsummary_delete", "hostsummary_update",
    "hostsummary_added",  "hostsummary_edited",  "hostsummary_dropped"};

std::string HostOf(const char* row) {
  return std::string("coalesce(CAST(") + row + ".remotehost AS TEXT), '')";
}
std::string TimeOf(const char* row) { return std::string("CAST(") + row + ".logtime AS TEXT)"; }

// The trigger bodies update a host's row or add it when there is none, in two plain statements
// rather than an upsert, so that SQLite tools older than upserts (3.24) can still read the
// schema. Neither statement can meet a conflict, whatever policy the firing statement names.
// `values` are those of hits, firsttime, lasttime, stale and humanhits; the row is changed.
std::string AddRowUnlessThere(const std::string& host, const std::string& values) {
  return "INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale, humanhits, changed)"
         " SELECT " +
         host + ", " + values +
         ", 1 WHERE NOT EXISTS (SELECT 1 FROM hostsummary WHERE host = " + host + ");";
}

std::string MarkHostStale(const std::string& host) {
  return "UPDATE hostsummary SET stale = 1, changed = 1 WHERE host = " + host + "; " +
         AddRowUnlessThere(host, "0, NULL, NULL, 1, 0");
}

std::string MarkStale(const char* row) { return MarkHostStale(HostOf(row)); }

// Adds one entry to its host's figures; min() and max() of two values where a null stands for
// "no time".
std::string CountEntry(const char* row) {
  const std::string host = HostOf(row), time = TimeOf(row), human = HumanEntrySql(row);
  return "UPDATE hostsummary SET hits = hits + 1, firsttime = coalesce(min(firsttime, " + time +
         "), firsttime, " + time + "), lasttime = coalesce(max(lasttime, " + time +
         "), lasttime, " + time + "), humanhits = humanhits + " + human +
         ", changed = 1 WHERE host = " + host + "; " +
         AddRowUnlessThere(host, "1, " + time + ", " + time + ", 0, " + human);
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
      "CREATE TRIGGER hostsummary_added AFTER INSERT ON hostsummary WHEN new.changed = 0 BEGIN"
      " UPDATE hostsummary SET stale = 1, changed = 1 WHERE host = new.host; END",
      "CREATE TRIGGER hostsummary_edited AFTER UPDATE ON hostsummary"
      " WHEN old.changed = 0 AND new.changed = 0 BEGIN " +
          MarkHostStale("new.host") + " " + MarkHostStale("old.host") + " END",
      // The program itself deletes only the changed rows of hosts without entries.
      "CREATE TRIGGER hostsummary_dropped AFTER DELETE ON hostsummary"
      " WHEN old.changed = 0 OR old.stale <> 0 OR old.hits <> 0 BEGIN " +
          MarkHostStale("old.host") + " END",
  };
}

// Every entry of the store as (remotehost, logtime, useragent), for Statement::StoredText: its
// text is what CAST(... AS TEXT) makes of each.
constexpr char kEntries[] = "SELECT remotehost, logtime, useragent FROM accesslog";

// The same with whether each entry is no robot's, for SQLite's GROUP BY (inside the life of a
// HumanAgentFunction).
const std::string kEntriesWithHuman = "SELECT " + HostOf("accesslog") +
                                      " COLLATE BINARY AS host, " + TimeOf("accesslog") +
                                      " AS logtime, movrel_human_agent(useragent) AS human"
                                      " FROM accesslog";

const std::string kRebuild =
    "INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale, humanhits, changed)"
    " SELECT host, count(*), min(logtime), max(logtime), 0, sum(human), 1 FROM (" +
    kEntriesWithHuman + ") GROUP BY host";

// The stale hosts (a stale host is always changed).
constexpr char kStaleHosts[] = "SELECT host FROM hostsummary WHERE stale AND changed";

// For more stale hosts than the pass below holds: SQLite's sorter, which spills to temporary
// files instead of growing.
const std::string kRecomputeManyStale =
    "INSERT INTO hostsummary (host, hits, firsttime, lasttime, stale, humanhits, changed)"
    " SELECT host, count(*), min(logtime), max(logtime), 0, sum(human), 1 FROM (" +
    kEntriesWithHuman + ") WHERE host IN (" + kStaleHosts +
    ") GROUP BY host"
    " ON CONFLICT (host) DO UPDATE SET hits = excluded.hits, firsttime = excluded.firsttime,"
    " lasttime = excluded.lasttime, humanhits = excluded.humanhits, stale = 0, changed = 1";

// A stale host that no entry names any more keeps a row without figures until the end of the
// run, so that the domain stages still see it change.
constexpr char kEmptyStaleHosts[] =
    "UPDATE hostsummary SET hits = 0, firsttime = NULL, lasttime = NULL, humanhits = 0, stale = 0"
    " WHERE changed AND stale";

// Up to this many stale hosts are recomputed in one pass over the store that folds each entry
// into its host's figures in memory (a hundred bytes or so per host).
constexpr size_t kMaxStaleHostsInMemory = 50'000;

struct Figures {
  int64_t hits = 0, humanhits = 0;
  bool timed = false;
  std::string firsttime, lasttime;
};

// The stale hosts' figures by name: an open-addressed table of indexes into `names` and `held`,
// at most half full, with each name's hash beside its index so that a probe compares only the
// name it finds.
class StaleHosts {
 public:
  explicit StaleHosts(Database& db) {
    for (RecordSet hosts(db, kStaleHosts); !hosts.Eof(); hosts.MoveNext()) {
      names_.emplace_back(hosts.Text(0));
    }
    held_.resize(names_.size());
    size_t slots = 16;
    while (slots < 2 * names_.size()) slots *= 2;
    slots_.resize(slots);
    for (size_t i = 0; i < names_.size(); ++i) {
      const size_t hash = std::hash<std::string_view>{}(names_[i]);
      Slot* slot = &slots_[hash & (slots_.size() - 1)];
      while (slot->index != 0) slot = Next(slot);
      *slot = Slot{hash, static_cast<uint32_t>(i + 1)};
    }
  }

  // The figures of `host`, or null for a host that is not stale.
  Figures* Find(std::string_view host) {
    const size_t hash = std::hash<std::string_view>{}(host);
    for (Slot* slot = &slots_[hash & (slots_.size() - 1)]; slot->index != 0; slot = Next(slot)) {
      if (slot->hash == hash && names_[slot->index - 1] == host) return &held_[slot->index - 1];
    }
    return nullptr;
  }

  size_t size() const { return names_.size(); }
  const std::string& name(size_t i) const { return names_[i]; }
  const Figures& figures(size_t i) const { return held_[i]; }

 private:
  struct Slot {
    size_t hash = 0;
    uint32_t index = 0;  // + 1; 0 for a free slot
  };

  Slot* Next(Slot* slot) { return slot + 1 == slots_.data() + slots_.size() ? slots_.data() : slot + 1; }

  std::vector<std::string> names_;
  std::vector<Figures> held_;
  std::vector<Slot> slots_;
};

// One pass over the store's hosts and times; min and max as SQLite takes them over text.
void RecomputeInMemory(Database& db) {
  StaleHosts stale(db);
  const RobotAgents robots = RobotAgents::Stored(db);
  RobotAgentMemo memo(robots);
  Statement entries(db, kEntries);
  while (entries.Step()) {
    // An absent host is the empty one.
    Figures* host = stale.Find(entries.StoredText(0).value_or(std::string_view()));
    if (host == nullptr) continue;
    ++host->hits;
    // An absent user agent is no robot's, as instr() of a null finds no token.
    const std::optional<std::string_view> agent = entries.StoredText(2);
    if (!agent || !memo.Matches(*agent)) ++host->humanhits;
    const std::optional<std::string_view> time = entries.StoredText(1);
    if (!time) continue;
    // The store's order is mostly that of time, so the last time is the one to try first.
    if (!host->timed) {
      host->firsttime = host->lasttime = *time;
      host->timed = true;
    } else if (*time > host->lasttime) {
      host->lasttime = *time;
    } else if (*time < host->firsttime) {
      host->firsttime = *time;
    }
  }
  Statement update(db,
                   "UPDATE hostsummary SET hits = ?1, firsttime = ?2, lasttime = ?3,"
                   " humanhits = ?5, stale = 0, changed = 1 WHERE host = ?4");
  for (size_t i = 0; i < stale.size(); ++i) {
    const Figures& held = stale.figures(i);
    const std::string_view host = stale.name(i);
    if (held.hits == 0) continue;
    if (held.timed) {
      update.BindBorrowed({held.hits, std::string_view(held.firsttime),
                           std::string_view(held.lasttime), host, held.humanhits});
    } else {
      update.BindBorrowed({held.hits, nullptr, nullptr, host, held.humanhits});
    }
    update.Step();
    update.Reset();
  }
}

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

std::string AddToHostSummary(int hosts) {
  std::string sql =
      "INSERT INTO hostsummary (host, hits, firsttime, lasttime, humanhits, changed) VALUES ";
  for (int i = 0; i < hosts; ++i) {
    const std::string first = std::to_string(5 * i + 1);
    sql.append(i > 0 ? ", " : "").append("(?").append(first);
    for (int k = 2; k <= 5; ++k) sql.append(", ?").append(std::to_string(5 * i + k));
    sql += ", 1)";
  }
  return sql +
         " ON CONFLICT (host) DO UPDATE SET hits = hits + excluded.hits,"
         " humanhits = humanhits + excluded.humanhits, changed = 1," +
         kFoldTimes;
}

const std::string kAddToHostSummary = AddToHostSummary(1);

void CreateHostSummary(Database& db) {
  EnsureRobotTokens(db);
  db.Execute(kTable);
  EnsureHostSummaryIndexes(db);
  EnsureMergedPrefixTable(db);
  CreateHostSummaryTriggers(db);
}

bool EnsureHostSummary(Database& db) {
  Transaction transaction(db);
  const bool new_tokens = EnsureRobotTokens(db);
  const bool new_table = EnsureTableAsWritten(db, "hostsummary", kTable);
  EnsureHostSummaryIndexes(db);
  EnsureMergedPrefixTable(db);
  const bool new_triggers = EnsureTriggers(db);
  // Rows may have gone while a trigger was missing.
  if (new_triggers) ForgetMergedPrefix(db);
  const bool rebuilt = new_table || new_triggers || EmptyBesideEntries(db);
  if (rebuilt) {
    // The summary's own triggers would take the program's delete for an owner's.
    DropHostSummaryTriggers(db);
    db.Execute("DELETE FROM hostsummary");
    const HumanAgentFunction human(db);
    db.Execute(kRebuild);
    CreateHostSummaryTriggers(db);
  } else if (new_tokens) {
    // Every host's count of entries that are no robot's may differ under the new tokens.
    db.Execute("UPDATE hostsummary SET stale = 1, changed = 1");
  }
  transaction.Commit();
  return rebuilt;
}

void RefreshStaleHosts(Database& db) {
  const int64_t stale = db.QueryInteger("select count(*) from (" + std::string(kStaleHosts) + ")");
  if (stale == 0) return;
  const bool utf8 = db.QueryInteger("SELECT count(*) FROM pragma_encoding WHERE encoding = 'UTF-8'");
  if (utf8 && static_cast<size_t>(stale) <= kMaxStaleHostsInMemory) {
    RecomputeInMemory(db);
  } else {
    const HumanAgentFunction human(db);
    db.Execute(kRecomputeManyStale);
  }
  db.Execute(kEmptyStaleHosts);
}

void DropHostSummaryIndexes(Database& db) {
  db.Execute("DROP INDEX IF EXISTS hostsummary_revhost");
  db.Execute("DROP INDEX IF EXISTS hostsummary_robots");
}

void DropChangedHostsIndex(Database& db) { db.Execute("DROP INDEX IF EXISTS hostsummary_changed"); }

// Built after a writer that changed most hosts, over all of them: within a smaller cache, so
// that the sorter and the cache together stay small.
void EnsureHostSummaryIndexes(Database& db) {
  const SmallerCache sorting(db, kScanCacheKibibytes);
  for (const char* index : kSummaryIndexes) db.Execute(index);
}

// Stage 3 clears the marks of the hosts with entries as it takes them, so few are left here as a
// rule; when most hosts are still marked, the index of the changed ones is dropped and made anew
// (empty) rather than emptied one entry at a time.
void ForgetChangedHosts(Database& db) {
  DropSummaryEditTriggers(db);
  const bool most = 2 * db.QueryInteger("SELECT count(*) FROM hostsummary WHERE changed") >=
                    db.QueryInteger("SELECT count(*) FROM hostsummary");
  if (most) DropChangedHostsIndex(db);
  db.Execute("DELETE FROM hostsummary WHERE changed AND hits = 0 AND stale = 0");
  db.Execute("UPDATE hostsummary SET changed = 0 WHERE changed");
  if (most) EnsureHostSummaryIndexes(db);
  CreateSummaryEditTriggers(db);
}

void DropSummaryEditTriggers(Database& db) {
  for (size_t i = kFirstEditTrigger; i < std::size(kTriggerNames); ++i) {
    db.Execute(std::string("DROP TRIGGER IF EXISTS ") + kTriggerNames[i]);
  }
}

void CreateSummaryEditTriggers(Database& db) {
  const std::vector<std::string> statements = TriggerStatements();
  for (size_t i = kFirstEditTrigger; i < statements.size(); ++i) db.Execute(statements[i]);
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
