// The settings commands of movrel-cli: --hide, --unhide and --hidden change and show the
// owner's settings in movrel.mdb and end, leaving access.html to the next run.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "app/cli_options.h"

namespace movrel {

// Applies the --hide and --unhide rules of `options` to the database in `directory`, holding
// the directory's run lock while they change it, then lists every rule with --hidden. Reports
// on `out` (what changed, the list) and `err` (a rule that was not there). Returns the exit code.
int ChangeSettings(const CliOptions& options, const std::filesystem::path& directory,
                   std::ostream& out, std::ostream& err);

}  // namespace movrel
