// The six tables of movrel.mdb, the indexes that keep the stages fast, and whether the store is
// keyed.
#pragma once

#include <filesystem>

#include "store/database.h"

namespace movrel {

inline constexpr char kDatabaseFileName[] = "movrel.mdb";

// Creates a new database file at `path` with the six empty tables and their indexes. Fails,
// leaving it alone, when anything exists at `path`.
void CreateDatabaseFile(const std::filesystem::path& path);

// Whether accesslog has a unique key over all nine of its columns, as files made by
// CreateDatabaseFile have: then an insert itself refuses an entry that is already stored.
bool StoreIsKeyed(Database& db);

// Adds any of the indexes that the file lacks. Fails when a table or column is missing.
void EnsureIndexes(Database& db);

}  // namespace movrel
