// Stage 4: the distinct label combinations of hosttmp become domains in domaintmp.
#pragma once

#include "run/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 4: the distinct label combinations of hosttmp become domains in domaintmp.
void DeriveDomains(Database& db, StageContext& context);

}  // namespace movrel
