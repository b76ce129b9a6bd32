// Stage 7: access.html, one link line per registered domain, newest visitor first.
#pragma once

#include "run/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 7: access.html, one link line per registered domain, newest visitor first.
void WriteLinkList(Database& db, StageContext& context);

}  // namespace movrel
