#include "store/owner_unique_indexes.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "store/merged_prefix.h"
#include "store/schema.h"

namespace movrel {
namespace {

// Whether the unique index `name` of accesslog holds each of the nine columns once, as a plain
// column compared as bytes.
bool IsNineColumnBinaryKey(Database& db, std::string_view name) {
  std::vector<std::string> columns;
  for (RecordSet info(db,
                      "select cid, name, coll from pragma_index_xinfo(?) where key = 1"
                      " order by seqno",
                      {name});
       !info.Eof(); info.MoveNext()) {
    if (info.Integer(0) < 0 || info.Text(2) != "BINARY") return false;  // an expression
    columns.emplace_back(info.Text(1));
  }
  // With nine columns listed and all nine names found below, none can occur twice.
  if (columns.size() != std::size(kLogColumns)) return false;
  return std::all_of(std::begin(kLogColumns), std::end(kLogColumns), [&](const LogColumn& column) {
    return std::find(columns.begin(), columns.end(), column.name) != columns.end();
  });
}

}  // namespace

bool HasOwnersUniqueIndex(Database& db) {
  std::vector<std::string> unique_indexes;
  for (RecordSet list(db, "select name from pragma_index_list('accesslog') where \"unique\" = 1");
       !list.Eof(); list.MoveNext()) {
    unique_indexes.emplace_back(list.Text(0));
  }
  return !std::all_of(unique_indexes.begin(), unique_indexes.end(),
                      [&](const std::string& name) { return IsNineColumnBinaryKey(db, name); });
}

void DistrustStoreWithOwnersUniqueIndex(Database& db) {
  if (!HasOwnersUniqueIndex(db)) return;
  // The marks and the forgetting commit together, so a run that stops between them leaves neither
  // done alone.
  Transaction transaction(db);
  db.Execute("UPDATE hostsummary SET stale = 1, changed = 1 WHERE NOT stale OR NOT changed");
  ForgetMergedPrefix(db);
  transaction.Commit();
}

}  // namespace movrel
