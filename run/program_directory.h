// Where a front end keeps the program's files when the user names no directory.
#pragma once

#include <filesystem>

namespace movrel {

// The program's directory for a front end: MOVREL_HOME when it is set, else the directory of the
// running executable.
std::filesystem::path DefaultProgramDirectory();

}  // namespace movrel
