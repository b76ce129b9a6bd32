// The program's directory: the files of a run live beside the program unless told otherwise.
#include "run/program_directory.h"

#include <cstdlib>
#include <system_error>

namespace movrel {

std::filesystem::path DefaultProgramDirectory() {
  if (const char* home = std::getenv("MOVREL_HOME"); home && *home) return home;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace movrel
