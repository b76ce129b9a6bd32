// The window's Japanese texts about a run: the message of a failure and the status-line notes
// after a run.
#pragma once

#include <QString>
#include <exception>
#include <filesystem>

#include "base/error.h"
#include "base/stage.h"

namespace movrel {

// The message box text for a failure that ended the run: a headline saying what failed and
// where, then the cause (a system error in Japanese where the system can word it so, else the
// engine's or system's own words), the statement when there is one, and what to do next.
QString FailureMessage(const Error& failure);
// The same for a failure that is no movrel::Error.
QString FailureMessage(const std::exception& failure);

// The status line after a run: why the page lists no site (naming the check box when every host
// was an address and none was looked up), which entries were skipped and why, then the
// compaction failure. Empty after an ordinary run.
QString AfterRunStatus(const RunReport& report);

// The status line at the first start of an installed program, which made `directory`.
QString FirstStartStatus(const std::filesystem::path& directory);

}  // namespace movrel
