// Placeholder until the stage is built.
#include "domains/registry.h"

namespace movrel {

void RegisterNewDomains(Database& /*db*/, StageContext& /*context*/) {}

}  // namespace movrel
