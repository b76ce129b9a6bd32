// Stage 3: every accesslog row becomes one hosttmp row with its reversed host and labels.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 3: empties hosttmp and fills it with one row per accesslog row, in remotehost order:
// the host, its reversed labels followed by "." (revhost), its nine rightmost labels (dom1 the
// last, empty text beyond the host's labels) and the entry's logtime.
void BuildHostTable(Database& db, StageContext& context);

}  // namespace movrel
