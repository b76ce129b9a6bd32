// Stage 3: every host whose figures changed and that has entries becomes one hosttmp row with its
// reversed labels.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 3: brings the host summary up to date (the hosts a failed run left in hosttmp and those of
// registry names others deleted or renamed marked changed, its stale hosts recomputed), empties
// hosttmp and fills it with one row per changed summary host that has entries, in host order:
// the host, its reversed labels followed by "." (revhost, also written to the summary), its nine
// rightmost labels (dom1 the last, empty text beyond the host's labels); logtime is left null.
// Those hosts' marks of change are cleared (hosttmp holds them now); a changed host without
// entries keeps its mark and gets no row. The item bar runs over every changed host.
void BuildHostTable(Database& db, StageContext& context);

}  // namespace movrel
