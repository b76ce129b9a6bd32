// Stage 3: every accesslog row becomes one hosttmp row with its reversed host and labels.
#pragma once

#include "run/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 3: every accesslog row becomes one hosttmp row with its reversed host and labels.
void BuildHostTable(Database& db, StageContext& context);

}  // namespace movrel
