// Placeholder until the stage is built.
#include "report/link_list.h"

namespace movrel {

void WriteLinkList(Database& /*db*/, StageContext& /*context*/) {}

}  // namespace movrel
