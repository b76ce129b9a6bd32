// Placeholder until the stage is built.
#include "domains/host_table.h"

namespace movrel {

void BuildHostTable(Database& /*db*/, StageContext& /*context*/) {}

}  // namespace movrel
