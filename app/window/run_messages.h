// The window's Japanese texts about a run: the message of a failure and the status-line note
// about skipped entries.
#pragma once

#include <QString>
#include <exception>
#include <filesystem>

#include "base/error.h"
#include "base/stage.h"

namespace movrel {

// The message box text for a failure that ended the run: a headline saying what failed and
// where, then the engine's or system's own words, then the statement when there is one.
QString FailureMessage(const Error& failure);
// The same for a failure that is no movrel::Error.
QString FailureMessage(const std::exception& failure);

// The status line after a run: which entries were skipped and why, then the compaction failure.
// Empty when nothing was skipped and the database was compacted.
QString AfterRunStatus(const RunReport& report);

// The status line at the first start of an installed program, which made `directory`.
QString FirstStartStatus(const std::filesystem::path& directory);

}  // namespace movrel
