// The host summary: one row per distinct remotehost of the log store accesslog with the number
// of its entries and their earliest and latest logtime. A domain's visits are the sums, minima
// and maxima over its hosts, so a run reads these figures instead of the whole store.
//
// The summary stays exact whoever changes accesslog. Triggers on accesslog (built-in SQL only,
// so every SQLite tool keeps them) add a stored entry to its host's figures, and mark the host
// stale when a row is deleted or updated (a minimum or maximum cannot be lowered without
// reading the host's other entries); RefreshStaleHosts recomputes the stale hosts from one scan
// of the store. A trigger on the summary brings back each of its rows that another program
// deletes, as a stale host, so a deleted row is recomputed rather than lost. The program's own merge turns the triggers off inside its write transaction and
// writes its figures itself (see HostFigures); other connections only ever see them present.
// The same triggers forget the file the last merge read (store/merged_prefix.h) on every change
// by another program.
//
// The table:
//   hostsummary (host TEXT PRIMARY KEY, hits INTEGER, firsttime TEXT, lasttime TEXT,
//                stale INTEGER)
// `host` is the entry's remotehost as text (an absent one as empty text), `firsttime` and
// `lasttime` the minimum and maximum of its logtime as text (null when no entry has one).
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
// the figures cannot be trusted, and they are rebuilt from one scan of accesslog. Runs in its
// own transaction.
void EnsureHostSummary(Database& db);

// Recomputes the figures of every host marked stale from one scan of accesslog and removes the
// hosts that have no entry left. Does nothing (and reads nothing of the store) when no host is
// stale. Call inside a transaction.
void RefreshStaleHosts(Database& db);

// The triggers off and on again, for a writer that keeps the summary up to date itself. Both
// belong inside that writer's transaction, so that other connections never see them gone.
void DropHostSummaryTriggers(Database& db);
void CreateHostSummaryTriggers(Database& db);

// Whether `sql` is the statement that creates one of those triggers, as this program writes it.
bool IsHostSummaryTrigger(std::string_view sql);

// Adds entries to a host's figures: ?1 the host, ?2 the number of entries, ?3 and ?4 their
// earliest and latest logtime. A stale host stays stale.
extern const std::string kAddToHostSummary;

}  // namespace movrel
