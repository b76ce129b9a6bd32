// What changed in the registry `domain` since the last run's domain stages, kept so that a run
// recomputes only the rows it must:
//   domainstale (id INTEGER PRIMARY KEY)  rowids of rows added or updated, whose figures are due
//   domainlost (domain TEXT)              names of rows deleted or renamed by another program
// Triggers on `domain` (built-in SQL only) fill both for every program; the program's own
// statistics stage turns them off inside its transaction, since its updates are the recompute
// itself. A lost name comes back as today: the next run derives again the domains of the hosts
// it may have come from (see BuildHostTable), and registers it anew when one of them yields it.
//
// Beside them, what the page access.html was last written from (report/link_list.h):
//   pagewritten (digest, bytes, shape, rows, listed, hidden, robotonly, mark)
// at most one row, which stays only while the registry is as it was when the page was written:
// triggers on `domain` (built-in SQL only) delete it on every insert, every delete and every
// update of a column the page shows. The program's own stages turn those triggers off with the
// others, and drop the row themselves when their transaction changed any row at all.
#pragma once

#include "store/database.h"

namespace movrel {

// Adds the tables and triggers to a new, empty store; CreateDatabaseFile calls it.
void CreateRegistryChanges(Database& db);

// Run at the start of every run, after EnsureHostSummary. A table or trigger missing or not as
// this program writes it means edits may have gone unseen: every registry row is then due and
// every host counts as changed. pagewritten or a trigger of its missing or altered only loses
// the page's record, so that the next page is written whole. After `summary_rebuilt` (what
// EnsureHostSummary returned) every row is due as well: the hosts whose entries went while the
// summary missed them have no row left to mark, and a store emptied meanwhile leaves none at
// all. Runs in its own transaction.
void EnsureRegistryChanges(Database& db, bool summary_rebuilt);

// The triggers off and on again, inside the transaction of a stage that writes the registry.
// Drop notes the connection's count of changed rows in the row of pagewritten; Create deletes
// that row when rows have changed since, then makes the triggers again.
void DropRegistryTriggers(Database& db);
void CreateRegistryTriggers(Database& db);

// The table of the page last written, whose row the triggers delete.
extern const char kPageWrittenTable[];

// Makes the row `rowid` of `domain` due (inside a transaction).
extern const char kMarkRegistryRowDue[];

}  // namespace movrel
