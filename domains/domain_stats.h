// Stage 6: every registered domain gets its first and last visit and its visit count.
#pragma once

#include "run/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 6: every registered domain gets its first and last visit and its visit count.
void UpdateDomainStats(Database& db, StageContext& context);

}  // namespace movrel
