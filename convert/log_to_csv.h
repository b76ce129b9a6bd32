// Stage 1: access.log is normalised (every line ended alike, blank lines dropped), and every
// non-blank line of the normalised log becomes one record of access.csv.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 1. Reads the context's log files one after the other as one log (access.log when it
// names none). Lines that cannot be cut are skipped and noted in the report by their file and
// line number there. access.csv stays. With the host names option on, the first reading of the
// log also gives its hosts, which are looked up before the first record is written. An
// access.tmp in the directory is deleted.
void ConvertLogToCsv(Database& db, StageContext& context);

}  // namespace movrel
