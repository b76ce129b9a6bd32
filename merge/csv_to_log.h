// Stage 2: the records of access.csv are merged into the log store accesslog, which holds every
// distinct entry ever loaded.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// The longest text, in characters, that accesslog stores in a column.
inline constexpr size_t kLogTextLimit = 255;

// Stage 2. The whole merge is one transaction: after a failure accesslog holds exactly the rows
// it held before. Records that cannot be read are skipped and noted in the report.
void LoadCsvIntoLog(Database& db, StageContext& context);

}  // namespace movrel
