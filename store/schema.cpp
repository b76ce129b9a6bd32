// The schema. Date-times are stored as ISO text 'YYYY-MM-DD HH:MM:SS', which sorts, compares and
// takes min and max correctly as plain text. Integers are SQLite's 64-bit integers. No column has
// a width limit; the stages cut what they must themselves.
#include "store/schema.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "store/host_summary.h"
#include "store/registry_changes.h"

namespace movrel {
namespace {

// "remotehost TEXT, ..., useragent TEXT".
std::string ColumnDefinitions() {
  std::string definitions;
  for (const LogColumn& column : kLogColumns) {
    if (!definitions.empty()) definitions += ", ";
    definitions.append(column.name).append(" ").append(column.type);
  }
  return definitions;
}

// The log store holds distinct entries only, so all nine columns together are its key, and the
// table is kept in that key's order (no rowid): an entry that is already stored is refused by the
// insert itself, and the key is the only index the store needs. Time leads because a log is
// written in time order: the entries of a new log land at the end of the tree instead of all
// over it. Key columns cannot hold nulls; no stage writes one to the store.
std::string StoreKey() {
  std::string key = "logtime";
  for (const LogColumn& column : kLogColumns) {
    if (std::string_view(column.name) != "logtime") key.append(", ").append(column.name);
  }
  return key;
}

std::string LogTableStatement() {
  return "CREATE TABLE accesslog (" + ColumnDefinitions() + ", PRIMARY KEY (" + StoreKey() +
         ")) WITHOUT ROWID";
}

std::vector<std::string> TableStatements() {
  return {
      LogTableStatement(),
      "CREATE TABLE accesslogtmp (" + ColumnDefinitions() + ")",
      "CREATE TABLE nametmp (ip TEXT, host TEXT)",
      "CREATE TABLE hosttmp (host TEXT, revhost TEXT, dom1 TEXT, dom2 TEXT, dom3 TEXT, dom4 TEXT,"
      " dom5 TEXT, dom6 TEXT, dom7 TEXT, dom8 TEXT, dom9 TEXT, logtime TEXT)",
      "CREATE TABLE domaintmp (domain TEXT)",
      "CREATE TABLE domain (domain TEXT, revdomain TEXT, firsttime TEXT, lasttime TEXT,"
      " addr TEXT, title TEXT, comment TEXT, counter INTEGER)",
  };
}

// None of these is unique: each accepts every row the stages write.
//  - nametmp by address, ignoring ASCII case: the name cache's lookup.
//  - domain by name: the new-domain query and the registry's order; by name ignoring ASCII case:
//    the rows a changed host belongs to.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS nametmp_ip ON nametmp (ip COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS domain_domain ON domain (domain)",
    "CREATE INDEX IF NOT EXISTS domain_domain_nocase ON domain (domain COLLATE NOCASE)",
};

// A store without the key (a file made by other means) gets an index by time and host instead,
// through which the merge finds a new entry's candidates.
constexpr char kUnkeyedStoreIndex[] =
    "CREATE INDEX IF NOT EXISTS accesslog_time_host ON accesslog (logtime, remotehost)";

// Whether the unique index `name` of accesslog covers exactly the nine columns.
bool CoversEveryColumn(Database& db, std::string_view name) {
  std::vector<std::string> columns;
  for (RecordSet info(db, "select name from pragma_index_info(?)", {name}); !info.Eof();
       info.MoveNext()) {
    columns.emplace_back(info.Text(0));
  }
  if (columns.size() != std::size(kLogColumns)) return false;
  return std::all_of(std::begin(kLogColumns), std::end(kLogColumns), [&](const LogColumn& column) {
    return std::find(columns.begin(), columns.end(), column.name) != columns.end();
  });
}

}  // namespace

std::string LogColumnList() {
  std::string list;
  for (const LogColumn& column : kLogColumns) {
    if (!list.empty()) list += ", ";
    list += column.name;
  }
  return list;
}

std::string LogColumnParameters() {
  std::string parameters;
  for (int i = 1; i <= kLogColumnCount; ++i) {
    if (i > 1) parameters += ", ";
    parameters += "?" + std::to_string(i);
  }
  return parameters;
}

std::string StoredSchemaSql(Database& db, std::string_view type, std::string_view name) {
  RecordSet row(db, "select sql from sqlite_schema where type = ?1 and name = ?2", {type, name});
  return row.Eof() ? std::string() : std::string(row.Text(0));
}

bool EnsureTableAsWritten(Database& db, std::string_view name, const std::string& create) {
  const std::string stored = StoredSchemaSql(db, "table", name);
  if (stored == create) return false;
  if (!stored.empty()) db.Execute("DROP TABLE " + std::string(name));
  db.Execute(create);
  return true;
}

void CreateDatabaseFile(const std::filesystem::path& path) {
  Database db = Database::Create(path);
  // Entries are a few hundred bytes; larger pages mean shallower trees and fewer splits when a
  // log is loaded. The page size is fixed when the file is made.
  db.Execute("PRAGMA page_size=16384");
  Transaction transaction(db);
  for (const std::string& table : TableStatements()) db.Execute(table);
  CreateHostSummary(db);
  CreateRegistryChanges(db);
  EnsureIndexes(db);
  transaction.Commit();
  db.Close();
}

bool StoreIsKeyed(Database& db) {
  std::vector<std::string> unique_indexes;
  for (RecordSet list(db,
                      "select name from pragma_index_list('accesslog')"
                      " where \"unique\" = 1 and partial = 0");
       !list.Eof(); list.MoveNext()) {
    unique_indexes.emplace_back(list.Text(0));
  }
  return std::any_of(unique_indexes.begin(), unique_indexes.end(),
                     [&](const std::string& name) { return CoversEveryColumn(db, name); });
}

bool StoreIsAsMade(Database& db) {
  const std::string table = LogTableStatement();
  bool table_as_made = false;
  for (RecordSet row(db, "select type, sql from sqlite_schema where tbl_name = 'accesslog'");
       !row.Eof(); row.MoveNext()) {
    const std::string_view type = row.Text(0), sql = row.Text(1);
    if (type == "table" && sql == table) {
      table_as_made = true;
    } else if (type != "trigger" || !IsHostSummaryTrigger(sql)) {
      return false;
    }
  }
  return table_as_made;
}

// One statement at a time, so that a failure names the index, table and column it concerns.
// Within a smaller cache, as an index is built again after a writer that filled its table.
void EnsureIndexes(Database& db) {
  const SmallerCache sorting(db, kScanCacheKibibytes);
  if (!StoreIsKeyed(db)) db.Execute(kUnkeyedStoreIndex);
  for (const char* index : kIndexes) db.Execute(index);
}

}  // namespace movrel
