// Placeholder until the stage is built.
#include "domains/derive_domains.h"

namespace movrel {

void DeriveDomains(Database& /*db*/, StageContext& /*context*/) {}

}  // namespace movrel
