// Stage 5: domains of domaintmp not yet in the registry domain are added to it.
#pragma once

#include "run/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 5: domains of domaintmp not yet in the registry domain are added to it.
void RegisterNewDomains(Database& db, StageContext& context);

}  // namespace movrel
