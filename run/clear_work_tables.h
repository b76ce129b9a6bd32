// The run's own last step after the stages.
#pragma once

#include "base/progress.h"
#include "store/database.h"

namespace movrel {

// Empties hosttmp and domaintmp and clears the hosts' marks of change (ForgetChangedHosts), with
// the status line saying so; the line is empty afterwards.
void ClearWorkTables(Database& db, Progress& progress);

}  // namespace movrel
