// Stage 4: the distinct label combinations of hosttmp become domains in domaintmp.
#pragma once

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// Stage 4: empties domaintmp and adds one row for every distinct (dom1, dom2, dom3, dom4) of the
// hosts of hosttmp, when it has a domain (see DomainOf), in label order. One domain may be added
// many times.
void DeriveDomains(Database& db, StageContext& context);

}  // namespace movrel
