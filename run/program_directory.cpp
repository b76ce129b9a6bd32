// The program's directory: the files of a run live beside the program unless told otherwise. An
// installed program cannot keep them beside itself in a system directory, so it keeps them in
// the user's data directory instead, which it makes on its first start.
#include "run/program_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "store/schema.h"

namespace movrel {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeDirectory() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Root may write anywhere, so writability alone would keep an installed program's files in
// /usr/bin when root runs it; the directory it was installed into never counts as writable.
bool IsInstallDirectory(const std::filesystem::path& directory) {
#ifdef MOVREL_INSTALL_BINDIR
  std::error_code ec;
  return std::filesystem::equivalent(directory, MOVREL_INSTALL_BINDIR, ec);
#else
  (void)directory;
  return false;
#endif
}

}  // namespace

ProgramDirectory ChooseProgramDirectory(const ProgramDirectoryInputs& inputs) {
  if (!inputs.movrel_home.empty()) return {inputs.movrel_home, false};
  if (inputs.executable_directory_writable) return {inputs.executable_directory, false};
  // XDG_DATA_HOME is ignored unless absolute, as the desktop's base directory rules say.
  const std::filesystem::path xdg = inputs.xdg_data_home;
  if (xdg.is_absolute()) return {xdg / "movrel", true};
  if (inputs.home.empty()) {
    throw Error(ErrorKind::kFileRead, "HOME", "no home directory to keep movrel's files in");
  }
  return {std::filesystem::path(inputs.home) / ".local" / "share" / "movrel", true};
}

ProgramDirectory DefaultProgramDirectoryChoice() {
  ProgramDirectoryInputs inputs;
  inputs.movrel_home = Environment("MOVREL_HOME");
  inputs.executable_directory = ExecutableDirectory();
  inputs.executable_directory_writable = access(inputs.executable_directory.c_str(), W_OK) == 0 &&
                                         !IsInstallDirectory(inputs.executable_directory);
  inputs.xdg_data_home = Environment("XDG_DATA_HOME");
  inputs.home = HomeDirectory();
  return ChooseProgramDirectory(inputs);
}

std::filesystem::path DefaultProgramDirectory() { return DefaultProgramDirectoryChoice().path; }

bool CreateOnFirstStart(const ProgramDirectory& directory) {
  std::error_code ec;
  if (!directory.per_user || std::filesystem::exists(directory.path, ec)) return false;
  std::filesystem::create_directories(directory.path, ec);
  if (ec) {
    throw FileError(ErrorKind::kFileWrite, directory.path.string(), "cannot create", ec.value());
  }
  CreateDatabaseFile(directory.path / kDatabaseFileName);
  return true;
}

}  // namespace movrel
