// The six tables of movrel.mdb, the indexes that keep the stages fast, and whether the store is
// keyed.
#pragma once

#include <filesystem>
#include <string>

#include "store/database.h"

namespace movrel {

inline constexpr char kDatabaseFileName[] = "movrel.mdb";

// The nine columns of the log store accesslog and of its work table accesslogtmp, in table
// order. Every statement that names all of them is built from this list.
struct LogColumn {
  const char* name;
  const char* type;
};
inline constexpr LogColumn kLogColumns[] = {
    {"remotehost", "TEXT"},   {"remotelogname", "TEXT"}, {"remoteuser", "TEXT"},
    {"logtime", "TEXT"},      {"request", "TEXT"},       {"status", "INTEGER"},
    {"bytessent", "INTEGER"}, {"referer", "TEXT"},       {"useragent", "TEXT"},
};
inline constexpr int kLogColumnCount = sizeof kLogColumns / sizeof kLogColumns[0];

// "remotehost, remotelogname, ..., useragent".
std::string LogColumnList();
// "?1, ?2, ..., ?9": one parameter per column, numbered in table order.
std::string LogColumnParameters();

// Creates a new database file at `path` with the six empty tables, their indexes and the host
// summary (store/host_summary.h). Fails,
// leaving it alone, when anything exists at `path`.
void CreateDatabaseFile(const std::filesystem::path& path);

// Whether accesslog has a unique key over all nine of its columns, as files made by
// CreateDatabaseFile have: then an insert itself refuses an entry that is already stored.
bool StoreIsKeyed(Database& db);

// Whether accesslog stands exactly as CreateDatabaseFile makes it, with no index or trigger on it
// but the host summary's. Its insert then refuses exactly the entries whose nine values equal a
// stored entry's, byte for byte (the key compares texts as bytes, and the columns convert none of
// the values the merge binds), and stores every other.
bool StoreIsAsMade(Database& db);

// The text SQLite keeps for the schema object of `type` ("table", "trigger") named `name`, or
// empty text when there is none.
std::string StoredSchemaSql(Database& db, std::string_view type, std::string_view name);

// Makes table `name` exactly as `create` writes it: nothing when it is so already, else drops
// what stands under that name and creates it. True when it had to be made.
bool EnsureTableAsWritten(Database& db, std::string_view name, const std::string& create);

// Adds any of the indexes that the file lacks. Fails when a table or column is missing.
void EnsureIndexes(Database& db);

}  // namespace movrel
