// Where a front end keeps the program's files when the user names no directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace movrel {

// What the choice of the program's directory depends on, gathered by DefaultProgramDirectoryChoice.
struct ProgramDirectoryInputs {
  std::filesystem::path executable_directory;
  // Whether the user may keep files beside the executable: the directory is writable by them
  // and is not the directory the program was installed into.
  bool executable_directory_writable = false;
  std::string movrel_home;    // MOVREL_HOME, empty when unset
  std::string xdg_data_home;  // XDG_DATA_HOME, empty when unset
  std::string home;           // the user's home directory
};

struct ProgramDirectory {
  std::filesystem::path path;
  // The per-user data directory of an installed program, which the front end creates on its
  // first start.
  bool per_user = false;
};

// MOVREL_HOME when it is set; else the executable's directory when the user may write there;
// else $XDG_DATA_HOME/movrel, or ~/.local/share/movrel when XDG_DATA_HOME is unset or not an
// absolute path. Throws Error when a per-user directory is needed and no home is known.
ProgramDirectory ChooseProgramDirectory(const ProgramDirectoryInputs& inputs);

// ChooseProgramDirectory for the running executable and the process's environment.
ProgramDirectory DefaultProgramDirectoryChoice();

// The program's directory for a front end, as DefaultProgramDirectoryChoice chooses it.
std::filesystem::path DefaultProgramDirectory();

// Makes `directory` with an empty movrel.mdb when it is the per-user directory and does not
// exist yet; returns whether it did. Throws Error when it cannot.
bool CreateOnFirstStart(const ProgramDirectory& directory);

}  // namespace movrel
