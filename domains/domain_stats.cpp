// Placeholder until the stage is built.
#include "domains/domain_stats.h"

namespace movrel {

void UpdateDomainStats(Database& /*db*/, StageContext& /*context*/) {}

}  // namespace movrel
