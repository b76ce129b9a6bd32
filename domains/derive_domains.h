// Stage 4: the distinct label combinations of hosttmp become domains in domaintmp.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 4: empties domaintmp and adds the domain (see DomainOf) of every distinct (dom1, dom2,
// dom3, dom4) of the hosts of hosttmp that has one, in label order, once for a run of
// neighbouring combinations with the same domain. One domain may still be added many times. The
// item bar and the status line go over every combination.
void DeriveDomains(Database& db, StageContext& context);

}  // namespace movrel
