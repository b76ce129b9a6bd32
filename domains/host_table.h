// Stage 3: every host whose figures changed becomes one hosttmp row with its reversed labels.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 3: brings the host summary up to date (the hosts of registry names others deleted or
// renamed marked changed, its stale hosts recomputed), empties hosttmp and fills it with one row
// per changed summary host, in host order: the host, its reversed labels followed by "."
// (revhost, also written to the summary), its nine rightmost labels (dom1 the last, empty text
// beyond the host's labels); logtime is left null. The item bar runs over those hosts.
void BuildHostTable(Database& db, StageContext& context);

}  // namespace movrel
