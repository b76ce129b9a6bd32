// Argument parsing: a handful of flags, each allowed once.
#include "app/cli_options.h"

namespace movrel {

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string& error) {
  CliOptions options;
  bool init = false;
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
    if (arg == "--dir" || arg.rfind("--dir=", 0) == 0) {
      if (options.directory) {
        error = "--dir given twice";
        return std::nullopt;
      }
      if (arg == "--dir") {
        if (i + 1 >= args.size()) {
          error = "--dir needs a directory";
          return std::nullopt;
        }
        options.directory = args[++i];
      } else {
        options.directory = arg.substr(6);
      }
      if (options.directory->empty()) {
        error = "--dir needs a directory";
        return std::nullopt;
      }
    } else if (arg == "--resolve") {
      options.resolve = true;
    } else if (arg == "--wait") {
      options.wait = true;
    } else if (arg == "--init") {
      init = true;
    } else {
      error = "unknown argument: " + arg;
      return std::nullopt;
    }
  }
  if (init && (options.resolve || options.wait)) {
    error = std::string("--init and ") + (options.resolve ? "--resolve" : "--wait") +
            " do not go together";
    return std::nullopt;
  }
  if (init) options.action = CliOptions::Action::kInit;
  return options;
}

}  // namespace movrel
