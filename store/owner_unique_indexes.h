// An owner's unique index on accesslog. SQLite's REPLACE (an "insert or replace", an "update or
// replace", or a unique constraint that names it) deletes every row that conflicts with the new
// one through any unique index, without firing delete triggers (recursive triggers are off in
// every SQLite tool). Through an index of the owner's it can thus delete an entry of another host
// unseen by the host summary (store/host_summary.h). Through a key over all nine columns that
// compares them as bytes, as the program's own, it cannot: the row it deletes equals the new one,
// and the summary's triggers mark that row's host stale.
#pragma once

#include "store/database.h"

namespace movrel {

// Whether accesslog has a unique index, or a unique or primary key constraint, other than one
// over exactly its nine columns, each compared as bytes (BINARY).
bool HasOwnersUniqueIndex(Database& db);

// Run at the start of every run, once the summary is whole (EnsureHostSummary): a store with an
// owner's unique index counts as edited in unknown rows, since any edit of the owner's may have
// deleted rows unseen. Every host is marked stale, so that its figures are recomputed, and the
// file the last merge read is forgotten. A store without one is left alone, and only its schema
// is read. Runs in its own transaction.
void DistrustStoreWithOwnersUniqueIndex(Database& db);

}  // namespace movrel
