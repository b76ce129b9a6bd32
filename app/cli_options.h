// The command line of movrel-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace movrel {

struct CliOptions {
  enum class Action { kRun, kInit, kHelp, kVersion, kKeepConfirmNames, kDropConfirmNames };
  Action action = Action::kRun;
  std::optional<std::string> directory;  // --dir
  bool resolve = false;                  // --resolve, or implied by --confirm-names
  bool confirm_names = false;            // --confirm-names
  bool wait = false;                     // --wait
  bool quiet = false;                    // --quiet
  std::vector<std::string> log_files;    // every --log, in order
};

inline constexpr char kCliUsage[] =
    "usage: movrel-cli [--dir DIR] [--resolve] [--confirm-names] [--wait] [--quiet]"
    " [--log FILE]... | --init [--dir DIR] | --keep-confirm-names [--dir DIR] |"
    " --drop-confirm-names [--dir DIR] | --help | --version";

// Parses the arguments after the program name; nothing when they are wrong, with `error`
// saying why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace movrel
