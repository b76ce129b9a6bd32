#include "store/merged_prefix.h"

namespace movrel {
namespace {

constexpr char kTable[] =
    "CREATE TABLE mergedcsv (bytes INTEGER NOT NULL, lines INTEGER NOT NULL,"
    " digest TEXT NOT NULL)";

std::string StoredTableSql(Database& db) {
  RecordSet row(db, "select sql from sqlite_schema where type = 'table' and name = 'mergedcsv'");
  return row.Eof() ? std::string() : std::string(row.Text(0));
}

}  // namespace

bool EnsureMergedPrefixTable(Database& db) {
  const std::string stored = StoredTableSql(db);
  if (stored == kTable) return false;
  if (!stored.empty()) db.Execute("DROP TABLE mergedcsv");
  db.Execute(kTable);
  return true;
}

std::optional<MergedPrefix> ReadMergedPrefix(Database& db) {
  if (StoredTableSql(db) != kTable) return std::nullopt;
  // More than one row is none of this program's doing: trust none of them.
  RecordSet rows(db,
                 "select bytes, lines, digest from mergedcsv"
                 " where (select count(*) from mergedcsv) = 1");
  if (rows.Eof()) return std::nullopt;
  return MergedPrefix{rows.Integer(0), rows.Integer(1), std::string(rows.Text(2))};
}

void RememberMergedPrefix(Database& db, const MergedPrefix& prefix) {
  ForgetMergedPrefix(db);
  if (StoredTableSql(db) != kTable) return;  // EnsureHostSummary makes it anew next run
  Statement insert(db, "INSERT INTO mergedcsv (bytes, lines, digest) VALUES (?1, ?2, ?3)");
  insert.Bind({prefix.bytes, prefix.lines, std::string_view(prefix.digest)});
  insert.Step();
}

void ForgetMergedPrefix(Database& db) {
  if (!StoredTableSql(db).empty()) db.Execute(kForgetMergedPrefix);
}

}  // namespace movrel
