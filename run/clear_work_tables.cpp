// The work tables hold nothing between runs: each run fills them with what changed. The hosts'
// marks of change go with them, once the domain stages have used them.
#include "run/clear_work_tables.h"

#include "store/host_summary.h"

namespace movrel {

void ClearWorkTables(Database& db, Progress& progress) {
  progress.SetStatus("中間ファイル削除中...");
  Transaction transaction(db);
  db.Execute("delete from hosttmp");
  db.Execute("delete from domaintmp");
  ForgetChangedHosts(db);
  transaction.Commit();
  progress.SetStatus("");
}

}  // namespace movrel
