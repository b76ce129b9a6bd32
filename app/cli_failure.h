// How movrel-cli words a failure: in the user's language, every file by a path the user can
// find it at, and with what to do where the cause alone does not say.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace movrel {

// The message for `failure` of a run in `directory` (absolute; empty before one is chosen),
// without the program's name. A file the core names by its bare name is one of `directory`.
std::string FailureText(const Error& failure, const std::filesystem::path& directory);

// Said after "Permission denied" on `path`: reading a log under /var/log needs its group (adm on
// Debian), and how to join it. Empty for every other path.
std::string LogGroupHint(const std::filesystem::path& path);

}  // namespace movrel
