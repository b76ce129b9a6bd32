// The command line of movrel-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace movrel {

struct CliOptions {
  enum class Action { kRun, kInit, kSettings, kHelp, kVersion };
  Action action = Action::kRun;
  std::optional<std::string> directory;  // --dir
  bool resolve = false;                  // --resolve, or implied by --confirm-names
  bool confirm_names = false;            // --confirm-names
  bool wait = false;                     // --wait
  bool quiet = false;                    // --quiet
  std::vector<std::string> log_files;    // every --log and --log-if-exists, in order
  // Those of log_files given as --log-if-exists: a run skips them while they do not exist.
  std::vector<std::string> logs_if_they_exist;
  std::vector<std::string> vhosts;  // every --vhost, in order
  std::vector<std::string> hide;    // every --hide, as a rule (lower case)
  std::vector<std::string> unhide;  // every --unhide, as a rule
  bool list_hidden = false;         // --hidden
  // --keep-confirm-names (true) or --drop-confirm-names (false): the setting to confirm names.
  std::optional<bool> keep_confirm_names;
  // --hide-robots (true) or --show-robots (false): the setting that robot-only domains leave
  // access.html.
  std::optional<bool> hide_robots;
};

inline constexpr char kCliUsage[] =
    "usage: movrel-cli [--dir DIR] [--resolve] [--confirm-names] [--wait] [--quiet]"
    " [--log FILE]... [--log-if-exists FILE]... [--vhost NAME]..."
    " | [--dir DIR] [--wait] [--hide DOMAIN]... [--unhide DOMAIN]... [--hidden]"
    " [--keep-confirm-names | --drop-confirm-names] [--hide-robots | --show-robots]"
    " | --init [--dir DIR] | --help | --version";

// Parses the arguments after the program name; nothing when they are wrong, with `error`
// saying why.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace movrel
