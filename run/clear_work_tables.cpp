// The work tables hold nothing between runs: each run rebuilds them from the store.
#include "run/clear_work_tables.h"

namespace movrel {

void ClearWorkTables(Database& db, Progress& progress) {
  progress.SetStatus("中間ファイル削除中...");
  db.Execute("delete from hosttmp");
  db.Execute("delete from domaintmp");
  progress.SetStatus("");
}

}  // namespace movrel
