// The schema. Date-times are stored as ISO text 'YYYY-MM-DD HH:MM:SS', which sorts, compares and
// takes min and max correctly as plain text. Integers are SQLite's 64-bit integers. No column has
// a width limit; the stages cut what they must themselves.
#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kLogColumns[] =
    "(remotehost TEXT, remotelogname TEXT, remoteuser TEXT, logtime TEXT, request TEXT,"
    " status INTEGER, bytessent INTEGER, referer TEXT, useragent TEXT)";

const char* const kTables[] = {
    "CREATE TABLE accesslog ",
    "CREATE TABLE accesslogtmp ",
    "CREATE TABLE nametmp (ip TEXT, host TEXT)",
    "CREATE TABLE hosttmp (host TEXT, revhost TEXT, dom1 TEXT, dom2 TEXT, dom3 TEXT, dom4 TEXT,"
    " dom5 TEXT, dom6 TEXT, dom7 TEXT, dom8 TEXT, dom9 TEXT, logtime TEXT)",
    "CREATE TABLE domaintmp (domain TEXT)",
    "CREATE TABLE domain (domain TEXT, revdomain TEXT, firsttime TEXT, lasttime TEXT,"
    " addr TEXT, title TEXT, comment TEXT, counter INTEGER)",
};

// None of these is unique: each accepts every row the stages write.
//  - accesslog by time and host: the merge finds a new entry's candidates through it, and the
//    host table reads the store from it alone. Time leads because a log is written in time
//    order, so the entries of a new log land at the end of the index instead of all over it;
//    that halves the cost of loading, far more than the host table's sort costs.
//  - nametmp by address, ignoring ASCII case: the name cache's lookup.
//  - hosttmp by reversed host, ignoring ASCII case: a domain's visits are one range of it.
//  - domain by name: the new-domain query and the registry's order.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS accesslog_time_host ON accesslog (logtime, remotehost)",
    "CREATE INDEX IF NOT EXISTS nametmp_ip ON nametmp (ip COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS hosttmp_revhost ON hosttmp (revhost COLLATE NOCASE, logtime)",
    "CREATE INDEX IF NOT EXISTS domain_domain ON domain (domain)",
};

}  // namespace

void CreateDatabaseFile(const std::filesystem::path& path) {
  Database db = Database::Create(path);
  // Entries are a few hundred bytes; larger pages mean shallower trees and fewer splits, which
  // makes loading a log about a quarter faster. The page size is fixed when the file is made.
  db.Execute("PRAGMA page_size=16384");
  Transaction transaction(db);
  for (const char* table : kTables) {
    std::string statement = table;
    if (statement.back() == ' ') statement += kLogColumns;
    db.Execute(statement);
  }
  EnsureIndexes(db);
  transaction.Commit();
  db.Close();
}

// One statement at a time, so that a failure names the index, table and column it concerns.
void EnsureIndexes(Database& db) {
  for (const char* index : kIndexes) db.Execute(index);
}

void ClearWorkTables(Database& db, Progress& progress) {
  progress.SetStatus("中間ファイル削除中...");
  db.Execute("delete from hosttmp");
  db.Execute("delete from domaintmp");
  progress.SetStatus("");
}

}  // namespace movrel
