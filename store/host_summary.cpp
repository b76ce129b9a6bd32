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
// Every writer of this program sets `changed` whenever it changes a host's figures, or turns the
// triggers off while it writes, so the three triggers on the summary itself (added, edited,
// dropped) see only other programs' edits: a row inserted, updated or deleted with `changed` left
// at 0. Each of them makes the host stale (a deleted row comes back as a stale one: otherwise the
// entries of its host would be missing from the figures for good), so that the next run
// recomputes it from the store and passes it to the domain stages. The program itself deletes
// only changed rows of hosts without entries.
#include "store/host_summary.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/date_time.h"
#include "store/merged_prefix.h"
#include "store/robot_agents.h"
#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kTable[] =
    "CREATE TABLE hostsummary (host TEXT PRIMARY KEY, hits INTEGER NOT NULL, firsttime TEXT,"
    " lasttime TEXT, stale INTEGER NOT NULL DEFAULT 0, revhost TEXT,"
    " changed INTEGER NOT NULL DEFAULT 0, humanhits INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID";

// The merge's list of the hosts it changed (see the header).
const std::string kChangedList = "CREATE TABLE hostchanged (host TEXT PRIMARY KEY) WITHOUT ROWID";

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

// The stale hosts (a stale host is always changed). The unary plus keeps `changed` out of the
// choice of index: the index of the stale hosts holds few as a rule, that of the changed ones
// every host a run brought (all of them in a first run).
constexpr char kStaleHosts[] = "SELECT host FROM hostsummary WHERE stale AND +changed";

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
    " WHERE +changed AND stale";

// Up to this many stale hosts are recomputed in one pass over the store that folds each entry
// into its host's figures in memory (a hundred bytes or so per host).
constexpr size_t kMaxStaleHostsInMemory = 50'000;

struct Figures {
  int64_t hits = 0, humanhits = 0;
  bool timed = false;
  std::string firsttime, lasttime;

  // Folds in the figures of other entries of the same host.
  void Add(const Figures& other) {
    hits += other.hits;
    humanhits += other.humanhits;
    if (!other.timed) return;
    if (!timed) {
      *this = Figures{hits, humanhits, true, other.firsttime, other.lasttime};
      return;
    }
    if (other.firsttime < firsttime) firsttime = other.firsttime;
    if (other.lasttime > lasttime) lasttime = other.lasttime;
  }
};

// The stale hosts by name: an open-addressed table of their indexes, at most half full, with
// each name's hash beside its index so that a probe compares only the name it finds. Lookups
// change nothing, so threads may share one.
class StaleHosts {
 public:
  explicit StaleHosts(Database& db) {
    for (RecordSet hosts(db, kStaleHosts); !hosts.Eof(); hosts.MoveNext()) {
      names_.emplace_back(hosts.Text(0));
    }
    size_t slots = 16;
    while (slots < 2 * names_.size()) slots *= 2;
    slots_.resize(slots);
    for (size_t i = 0; i < names_.size(); ++i) {
      const size_t hash = std::hash<std::string_view>{}(names_[i]);
      const Slot* slot = &slots_[hash & (slots_.size() - 1)];
      while (slot->index != 0) slot = Next(slot);
      slots_[static_cast<size_t>(slot - slots_.data())] = Slot{hash, static_cast<uint32_t>(i + 1)};
    }
  }

  // The index of `host`, or none for a host that is not stale.
  std::optional<size_t> Find(std::string_view host) const {
    const size_t hash = std::hash<std::string_view>{}(host);
    for (const Slot* slot = &slots_[hash & (slots_.size() - 1)]; slot->index != 0;
         slot = Next(slot)) {
      if (slot->hash == hash && names_[slot->index - 1] == host) return slot->index - 1;
    }
    return std::nullopt;
  }

  size_t size() const { return names_.size(); }
  const std::string& name(size_t i) const { return names_[i]; }

 private:
  struct Slot {
    size_t hash = 0;
    uint32_t index = 0;  // + 1; 0 for a free slot
  };

  const Slot* Next(const Slot* slot) const {
    return slot + 1 == slots_.data() + slots_.size() ? slots_.data() : slot + 1;
  }

  std::vector<std::string> names_;
  std::vector<Slot> slots_;
};

// Every entry of a part of the store, for Statement::StoredText: its text is what
// CAST(... AS TEXT) makes of each. A part is a range of logtime, compared as the store's key
// compares it; the last part has no end, so it also holds the blobs, which follow every text.
constexpr char kEntriesInPart[] =
    "SELECT remotehost, logtime, useragent FROM accesslog WHERE logtime >= ?1 AND logtime < ?2";
constexpr char kEntriesInLastPart[] =
    "SELECT remotehost, logtime, useragent FROM accesslog WHERE logtime >= ?1";

// Folds the entries `entries` yields into the figures of their stale hosts, `held` by index.
void FoldEntries(Statement& entries, const StaleHosts& stale, RobotAgentMemo& memo,
                 std::vector<Figures>& held) {
  while (entries.Step()) {
    // An absent host is the empty one.
    const std::optional<size_t> found =
        stale.Find(entries.StoredText(0).value_or(std::string_view()));
    if (!found) continue;
    Figures& host = held[*found];
    ++host.hits;
    // An absent user agent is no robot's, as instr() of a null finds no token.
    const std::optional<std::string_view> agent = entries.StoredText(2);
    if (!agent || !memo.Matches(*agent)) ++host.humanhits;
    const std::optional<std::string_view> time = entries.StoredText(1);
    if (!time) continue;
    // The store's order is mostly that of time, so the last time is the one to try first.
    if (!host.timed) {
      host.firsttime = host.lasttime = *time;
      host.timed = true;
    } else if (*time > host.lasttime) {
      host.lasttime = *time;
    } else if (*time < host.firsttime) {
      host.firsttime = *time;
    }
  }
}

// The starts of `parts` parts of equal spans of time between the store's first and last time as
// the store writes them, the first of them "" (before every text); one part when there are no two
// such times. Which part an entry falls in follows from comparing texts, as the key does, so
// every entry is in exactly one whatever its logtime holds.
std::vector<std::string> PartStarts(Database& db, size_t parts) {
  std::vector<std::string> starts{""};
  // In the key's order: usually the first and the last entry.
  const std::string times =
      "SELECT logtime FROM accesslog WHERE logtime GLOB"
      " '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"
      " ORDER BY logtime ";
  const auto seconds_at = [&](const char* order) -> std::optional<int64_t> {
    Statement end(db, times + order);
    if (!end.Step()) return std::nullopt;
    return StoredTimeSeconds(end.StoredText(0).value_or(std::string_view()));
  };
  const std::optional<int64_t> first = seconds_at("LIMIT 1"), last = seconds_at("DESC LIMIT 1");
  if (!first || !last || *first < 0 || *last <= *first) return starts;
  const int64_t span = (*last - *first) / static_cast<int64_t>(parts);
  if (span == 0) return starts;
  for (size_t i = 1; i < parts; ++i) {
    starts.push_back(StoredTimeText(*first + span * static_cast<int64_t>(i)));
    // Parts that overlapped would count entries twice.
    if (starts.back() <= starts[starts.size() - 2]) return {""};
  }
  return starts;
}

// Up to this many threads read parts of a store as the program makes it at once, each on a
// connection of its own, and each part is a fraction of one thread's share, so that a thread
// that ends early takes more.
constexpr int kMaxPassThreads = 4;
constexpr size_t kPartsPerThread = 4;
// The connections of the threads besides the calling one read in a sequence: a small cache.
constexpr int kPassCacheKibibytes = 256;
// The figures all threads hold together stay within this, at about 150 bytes a host.
constexpr size_t kPassFiguresBytes = 4 << 20;
constexpr size_t kBytesPerHeldHost = 150;

// The figures of the stale hosts, folded in from the parts of the store, each part by whichever
// thread takes it next; the calling thread reads on `db`. Fails when a thread's connection cannot
// read (the store locked by this connection's writes, say): the caller then reads on `db` alone.
std::vector<Figures> FoldInParts(Database& db, const StaleHosts& stale, const RobotAgents& robots,
                                 int threads) {
  const std::vector<std::string> starts =
      PartStarts(db, static_cast<size_t>(threads) * kPartsPerThread);
  std::atomic<size_t> next{0};
  std::vector<std::vector<Figures>> held(static_cast<size_t>(threads),
                                         std::vector<Figures>(stale.size()));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
  // The others take no part after a failure.
  const auto fail = [&](size_t thread) {
    failures[thread] = std::current_exception();
    next = starts.size();
  };
  const auto work = [&](size_t thread, Database& on) {
    try {
      RobotAgentMemo memo(robots);
      Statement part(on, kEntriesInPart), last_part(on, kEntriesInLastPart);
      for (size_t i = next++; i < starts.size(); i = next++) {
        Statement& entries = i + 1 < starts.size() ? part : last_part;
        if (i + 1 < starts.size()) {
          entries.BindBorrowed({std::string_view(starts[i]), std::string_view(starts[i + 1])});
        } else {
          entries.BindBorrowed({std::string_view(starts[i])});
        }
        FoldEntries(entries, stale, memo, held[thread]);
        entries.Reset();
      }
    } catch (...) {
      fail(thread);
    }
  };
  std::vector<std::thread> others;
  {
    // Joined before anything they use goes, however this block is left.
    struct Joined {
      std::vector<std::thread>& threads;
      ~Joined() {
        for (std::thread& thread : threads) thread.join();
      }
    } joined{others};
    for (int t = 1; t < threads; ++t) {
      try {
        others.emplace_back([&, t] {
          try {
            Database reader = Database::OpenReader(db, kPassCacheKibibytes);
            work(static_cast<size_t>(t), reader);
          } catch (...) {
            fail(static_cast<size_t>(t));
          }
        });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the ones running take the parts
      }
    }
    work(0, db);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (size_t t = 1; t < held.size(); ++t) {
    for (size_t i = 0; i < stale.size(); ++i) held[0][i].Add(held[t][i]);
  }
  return std::move(held[0]);
}

// One pass over the store's hosts and times; min and max as SQLite takes them over text. With
// `threads` above 1 and a store as the program makes it, parts of it are read at once.
void RecomputeInMemory(Database& db, int threads) {
  const StaleHosts stale(db);
  const RobotAgents robots = StoredRobotAgents(db);
  threads =
      std::min<int>({threads, kMaxPassThreads,
                     static_cast<int>(kPassFiguresBytes /
                                      (kBytesPerHeldHost * std::max<size_t>(stale.size(), 1)))});
  std::vector<Figures> held;
  bool folded = false;
  if (threads > 1 && StoreIsAsMade(db)) {
    try {
      held = FoldInParts(db, stale, robots, threads);
      folded = true;
    } catch (const Error&) {
      // Read again below, in one pass.
    }
  }
  if (!folded) {
    held.assign(stale.size(), Figures{});
    RobotAgentMemo memo(robots);
    Statement entries(db, kEntries);
    FoldEntries(entries, stale, memo, held);
  }
  Statement update(db,
                   "UPDATE hostsummary SET hits = ?1, firsttime = ?2, lasttime = ?3,"
                   " humanhits = ?5, stale = 0, changed = 1 WHERE host = ?4");
  for (size_t i = 0; i < stale.size(); ++i) {
    const Figures& figures = held[i];
    const std::string_view host = stale.name(i);
    if (figures.hits == 0) continue;
    if (figures.timed) {
      update.BindBorrowed({figures.hits, std::string_view(figures.firsttime),
                           std::string_view(figures.lasttime), host, figures.humanhits});
    } else {
      update.BindBorrowed({figures.hits, nullptr, nullptr, host, figures.humanhits});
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

void CreateHostSummary(Database& db) {
  EnsureRobotTokens(db);
  db.Execute(kTable);
  db.Execute(kChangedList);
  EnsureHostSummaryIndexes(db);
  EnsureMergedPrefixTable(db);
  CreateHostSummaryTriggers(db);
}

bool EnsureHostSummary(Database& db) {
  Transaction transaction(db);
  const bool new_tokens = EnsureRobotTokens(db);
  const bool new_table = EnsureTableAsWritten(db, "hostsummary", kTable);
  // A list of another shape may have lost hosts; a missing one (an older version's store) had
  // none to hold.
  const bool had_list = !StoredSchemaSql(db, "table", "hostchanged").empty();
  const bool new_list = EnsureTableAsWritten(db, "hostchanged", kChangedList) && had_list;
  EnsureHostSummaryIndexes(db);
  EnsureMergedPrefixTable(db);
  const bool new_triggers = EnsureTriggers(db);
  // Rows may have gone while a trigger was missing.
  if (new_triggers) ForgetMergedPrefix(db);
  const bool rebuilt = new_table || new_list || new_triggers || EmptyBesideEntries(db);
  if (rebuilt) {
    // The summary's own triggers would take the program's delete for an owner's.
    DropHostSummaryTriggers(db);
    db.Execute("DELETE FROM hostsummary");
    // Every host comes back marked.
    db.Execute("DELETE FROM hostchanged");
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

void RefreshStaleHosts(Database& db, int worker_threads) {
  const int64_t stale = db.QueryInteger("select count(*) from (" + std::string(kStaleHosts) + ")");
  if (stale == 0) return;
  const bool utf8 =
      db.QueryInteger("SELECT count(*) FROM pragma_encoding WHERE encoding = 'UTF-8'") != 0;
  if (utf8 && static_cast<size_t>(stale) <= kMaxStaleHostsInMemory) {
    RecomputeInMemory(db, worker_threads + 1);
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
  const int64_t changed = db.QueryInteger("SELECT count(*) FROM hostsummary WHERE changed");
  const bool most = 2 * changed >= CountHostSummaryUpTo(db, 2 * changed + 1);
  if (most) DropChangedHostsIndex(db);
  db.Execute("DELETE FROM hostsummary WHERE changed AND hits = 0 AND stale = 0");
  db.Execute("UPDATE hostsummary SET changed = 0 WHERE changed");
  if (most) EnsureHostSummaryIndexes(db);
  CreateSummaryEditTriggers(db);
}

int64_t CountHostSummaryUpTo(Database& db, int64_t most) {
  return db.QueryInteger("SELECT count(*) FROM (SELECT 1 FROM hostsummary LIMIT ?1)", {most});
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
