// The host summary: one row per distinct remotehost of the log store accesslog with the number
// of its entries and their earliest and latest logtime. A domain's visits are the sums, minima
// and maxima over its hosts, so a run reads these figures instead of the whole store.
//
// The summary stays exact whoever changes accesslog. Triggers on accesslog (built-in SQL only,
// so every SQLite tool keeps them) add a stored entry to its host's figures, and mark the host
// stale when a row is deleted or updated (a minimum or maximum cannot be lowered without
// reading the host's other entries); RefreshStaleHosts recomputes the stale hosts from one scan
// of the store. A trigger on the summary brings back each of its rows that another program
// deletes, as a stale host, so a deleted row is recomputed rather than lost. The program's own
// merge turns the triggers off inside its write transaction and writes its figures itself (see
// HostFigures); other connections only ever see them present. The same triggers forget the file the
// last merge read (store/merged_prefix.h) on every change by another program.
//
// A run's domain stages work on the hosts whose figures changed since the last run: every writer
// of the program sets `changed` or, with the triggers off, lists the host in hostchanged (see
// HostMark in merge/host_figures.h); the triggers set it for other programs' edits of accesslog,
// and three more triggers make a host stale (and so changed) when another program inserts, updates
// or deletes a summary row itself. Stage 3 takes both and empties the list; ForgetChangedHosts
// clears the marks left at the end of a run.
//
// The table:
//   hostsummary (host TEXT PRIMARY KEY, hits INTEGER, firsttime TEXT, lasttime TEXT,
//                stale INTEGER, revhost TEXT, changed INTEGER, humanhits INTEGER)
// `host` is the entry's remotehost as text (an absent one as empty text), `firsttime` and
// `lasttime` the minimum and maximum of its logtime as text (null when no entry has one).
// `revhost` is the host's reversed labels followed by "." (written by stage 3; null until then),
// indexed ignoring ASCII case so that a domain's hosts are one range. `changed` is 1 for a host
// whose figures changed since the last run's domain stages (a partial index holds those hosts);
// a changed host with 0 hits has no entry left and goes at the end of the run. `humanhits` counts
// the host's entries that are no robot's (store/robot_agents.h), kept as `hits` is; when the
// tokens in effect change, every host is stale once, so that its count follows them. A partial
// index on revhost holds the hosts with entries and none but robots'.
//   hostchanged (host TEXT PRIMARY KEY)
// The hosts a merge into a summary with rows changed, listed instead of marked; empty between
// runs that completed.
#pragma once

#include <string>
#include <string_view>

#include "store/database.h"

namespace movrel {

// Adds the table and its triggers to a new, empty store; CreateDatabaseFile calls it.
void CreateHostSummary(Database& db);

// Run at the start of every run. Makes the table and its triggers whole: a file without them
// (made by an older version or by other means), a table of another shape, a trigger missing or
// not as this program writes it, or an empty summary beside a store that holds entries all mean
// the figures cannot be trusted, and they are rebuilt from one scan of accesslog (every host then
// counts as changed). Runs in its own transaction; true when it rebuilt the summary.
bool EnsureHostSummary(Database& db);

// Recomputes the figures of every host marked stale from one scan of accesslog, which reads each
// entry's host and time once; a host without entries is left with 0 hits. Does nothing (and
// reads nothing of the store) when no host is stale. Call inside a transaction that has not
// changed accesslog: up to `worker_threads` more threads may read parts of the store, each on a
// connection of its own, which sees the store as last committed.
void RefreshStaleHosts(Database& db, int worker_threads = 0);

// The summary's indexes on revhost (of all hosts, and of the hosts that only robots visited), or
// its index of the changed hosts, off for a writer that
// changes most rows, and both back (or made where missing), inside that writer's transaction.
void DropHostSummaryIndexes(Database& db);
void DropChangedHostsIndex(Database& db);
void EnsureHostSummaryIndexes(Database& db);

// The end of a run: removes the hosts without entries and clears every host's `changed`.
void ForgetChangedHosts(Database& db);

// The summary's rows, counted no further than `most` (at least 0), so that a choice that weighs
// the changed hosts against all of them costs what the changed ones cost, however many hosts the
// store has met.
int64_t CountHostSummaryUpTo(Database& db, int64_t most);

// The triggers off and on again, for a writer that keeps the summary up to date itself. Both
// belong inside that writer's transaction, so that other connections never see them gone.
void DropHostSummaryTriggers(Database& db);
void CreateHostSummaryTriggers(Database& db);

// Only the three triggers on the summary itself, for a writer of the summary that does not
// write accesslog.
void DropSummaryEditTriggers(Database& db);
void CreateSummaryEditTriggers(Database& db);

// Whether `sql` is the statement that creates one of those triggers, as this program writes it.
bool IsHostSummaryTrigger(std::string_view sql);

}  // namespace movrel
