// Argument parsing: a handful of flags, each allowed once but --log.
#include "app/cli_options.h"

#include <utility>

namespace movrel {
namespace {

// The value of option `name` given as "name VALUE" or "name=VALUE"; nothing, with `error` set,
// when it is missing or empty. Advances `i` past a separate value.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t& i,
                                       const std::string& name, const char* what,
                                       std::string& error) {
  const std::string& arg = args[i];
  std::string value;
  if (arg == name) {
    if (i + 1 < args.size()) value = args[++i];
  } else {
    value = arg.substr(name.size() + 1);
  }
  if (value.empty()) {
    error = name + " needs " + what;
    return std::nullopt;
  }
  return value;
}

bool IsOption(const std::string& arg, const std::string& name) {
  return arg == name || arg.rfind(name + "=", 0) == 0;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string& error) {
  CliOptions options;
  bool init = false;
  // An action of its own that changes a setting: it goes with --dir only, as --init does.
  std::optional<std::pair<CliOptions::Action, const char*>> setting;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.action = CliOptions::Action::kHelp;
      return options;
    }
    if (arg == "--version") {
      options.action = CliOptions::Action::kVersion;
      return options;
    }
    if (IsOption(arg, "--dir")) {
      if (options.directory) {
        error = "--dir given twice";
        return std::nullopt;
      }
      options.directory = OptionValue(args, i, "--dir", "a directory", error);
      if (!options.directory) return std::nullopt;
    } else if (IsOption(arg, "--log")) {
      std::optional<std::string> file = OptionValue(args, i, "--log", "a file", error);
      if (!file) return std::nullopt;
      options.log_files.push_back(*file);
    } else if (arg == "--resolve") {
      options.resolve = true;
    } else if (arg == "--confirm-names") {
      options.confirm_names = true;
    } else if (arg == "--keep-confirm-names" || arg == "--drop-confirm-names") {
      if (setting && setting->second != arg) {
        error = std::string(setting->second) + " and " + arg + " do not go together";
        return std::nullopt;
      }
      setting.emplace(arg == "--keep-confirm-names" ? CliOptions::Action::kKeepConfirmNames
                                                    : CliOptions::Action::kDropConfirmNames,
                      arg == "--keep-confirm-names" ? "--keep-confirm-names"
                                                    : "--drop-confirm-names");
    } else if (arg == "--wait") {
      options.wait = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--init") {
      init = true;
    } else {
      error = "unknown argument: " + arg;
      return std::nullopt;
    }
  }
  if (init && setting) {
    error = std::string("--init and ") + setting->second + " do not go together";
    return std::nullopt;
  }
  const char* alone = init ? "--init" : setting ? setting->second : nullptr;
  for (const auto& [given, name] : {std::pair{options.resolve, "--resolve"},
                                    {options.confirm_names, "--confirm-names"},
                                    {options.wait, "--wait"},
                                    {options.quiet, "--quiet"},
                                    {!options.log_files.empty(), "--log"}}) {
    if (alone && given) {
      error = std::string(alone) + " and " + name + " do not go together";
      return std::nullopt;
    }
  }
  if (init) options.action = CliOptions::Action::kInit;
  if (setting) options.action = setting->first;
  if (options.confirm_names) options.resolve = true;
  return options;
}

}  // namespace movrel
