/*
 * Stores, reads and clears the one row that describes the last merged file. Reading and writing
 * first compare the table's stored CREATE text with kTable, so a table of another shape yields no
 * record and receives none. Clearing needs only that a table of that name exists.
 */
#include "store/merged_prefix.h"

#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kTable[] =
    "CREATE TABLE mergedcsv (bytes INTEGER NOT NULL, lines INTEGER NOT NULL,"
    " digest TEXT NOT NULL, records INTEGER NOT NULL)";

std::string StoredTableSql(Database& db) { return StoredSchemaSql(db, "table", "mergedcsv"); }

}  // namespace

bool EnsureMergedPrefixTable(Database& db) { return EnsureTableAsWritten(db, "mergedcsv", kTable); }

std::optional<MergedPrefix> ReadMergedPrefix(Database& db) {
  if (StoredTableSql(db) != kTable) return std::nullopt;
  // More than one row is none of this program's doing: trust none of them.
  RecordSet rows(db,
                 "select bytes, lines, digest, records from mergedcsv"
                 " where (select count(*) from mergedcsv) = 1");
  if (rows.Eof()) return std::nullopt;
  return MergedPrefix{rows.Integer(0), rows.Integer(1), std::string(rows.Text(2)), rows.Integer(3)};
}

void RememberMergedPrefix(Database& db, const MergedPrefix& prefix) {
  const std::string stored = StoredTableSql(db);
  // The old row goes even from a table of another shape, since the DELETE names no column. An
  // empty text means there is no table, and the DELETE would fail.
  if (!stored.empty()) db.Execute(kForgetMergedPrefix);
  if (stored != kTable) return;  // EnsureHostSummary makes it anew next run
  Statement insert(db,
                   "INSERT INTO mergedcsv (bytes, lines, digest, records) VALUES (?1, ?2, ?3, ?4)");
  insert.Bind({prefix.bytes, prefix.lines, std::string_view(prefix.digest), prefix.records});
  insert.Step();
}

void ForgetMergedPrefix(Database& db) {
  if (!StoredTableSql(db).empty()) db.Execute(kForgetMergedPrefix);
}

}  // namespace movrel
