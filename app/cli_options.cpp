// Argument parsing: a handful of flags, each allowed once but --log, --vhost, --hide and --unhide.
#include "app/cli_options.h"

#include "app/cli_text.h"
#include "report/hidden_domains.h"

namespace movrel {
namespace {

// The value of option `name` given as "name VALUE" or "name=VALUE"; nothing, with `error` set,
// when it is missing or empty. Advances `i` past a separate value.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, size_t& i,
                                       const std::string& name, const char* what,
                                       std::string& error) {
  // Callers have already matched this argument with IsOption, so it is either exactly `name` or
  // begins with `name` and '='; the substr below relies on that.
  const std::string& arg = args[i];
  std::string value;
  if (arg == name) {
    // The next argument is taken whatever it looks like: "--dir --wait" makes "--wait" the
    // directory. When the option comes last, `value` stays empty and `i` does not move.
    if (i + 1 < args.size()) value = args[++i];
  } else {
    // The 1 skips the '=': for "--dir=x" the name is 5 long and substr(6) is "x"; for "--dir=" it
    // is the empty string.
    value = arg.substr(name.size() + 1);
  }
  if (value.empty()) {
    error = Fill(Tr("{option} needs {what}"), {{"option", name}, {"what", Tr(what)}});
    return std::nullopt;
  }
  return value;
}

// The '=' in the prefix keeps an option from matching a longer one: "--log-if-exists" is not
// "--log", and "--hide-robots" is not "--hide". Searching backwards from position 0 tests the
// start of `arg` only.
bool IsOption(const std::string& arg, const std::string& name) {
  return arg == name || arg.rfind(name + "=", 0) == 0;
}

// HideRule's reasons for refusing a value; the catalogue has them, and Tr finds them.
[[maybe_unused]] constexpr const char* kRuleErrors[] = {
    Mark("no domain given"),
    Mark("a domain holds only letters, digits, '-' and '.'"),
    Mark("a domain has no empty label"),
};

// The value of --hide or --unhide as a rule; nothing, with `error` set, when it is none.
std::optional<std::string> RuleValue(const std::vector<std::string>& args, size_t& i,
                                     const std::string& name, std::string& error) {
  std::optional<std::string> value = OptionValue(args, i, name, Mark("a domain"), error);
  if (!value) return std::nullopt;
  std::optional<std::string> rule = HideRule(*value, error);
  // HideRule leaves its untranslated reason in `error`; here it is translated and put behind the
  // option and the value, as in "--hide example..jp: a domain has no empty label".
  if (!rule) error = name + " " + *value + ": " + Tr(error);
  return rule;
}

}  // namespace

// One pass collects the options and stops at the first bad one; which of them go together is
// checked only afterwards, so their order on the command line does not matter for that.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string& error) {
  CliOptions options;
  bool init = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Returns at once, skipping what follows and the checks after the loop: "--help --frobnicate"
    // shows the help, while "--frobnicate --help" is an error.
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
        error = Fill(Tr("{option} given twice"), {{"option", "--dir"}});
        return std::nullopt;
      }
      options.directory = OptionValue(args, i, "--dir", Mark("a directory"), error);
      if (!options.directory) return std::nullopt;
    } else if (IsOption(arg, "--log-if-exists")) {
      std::optional<std::string> file =
          OptionValue(args, i, "--log-if-exists", Mark("a file"), error);
      if (!file) return std::nullopt;
      options.log_files.push_back(*file);
      // In both lists: log_files keeps the file's place among the --log files, and this one marks
      // it as allowed to be missing.
      options.logs_if_they_exist.push_back(*file);
    } else if (IsOption(arg, "--log")) {
      std::optional<std::string> file = OptionValue(args, i, "--log", Mark("a file"), error);
      if (!file) return std::nullopt;
      options.log_files.push_back(*file);
    } else if (IsOption(arg, "--vhost")) {
      std::optional<std::string> site = OptionValue(args, i, "--vhost", Mark("a site name"), error);
      if (!site) return std::nullopt;
      options.vhosts.push_back(*site);
    } else if (IsOption(arg, "--hide")) {
      std::optional<std::string> rule = RuleValue(args, i, "--hide", error);
      if (!rule) return std::nullopt;
      options.hide.push_back(*rule);
    } else if (IsOption(arg, "--unhide")) {
      std::optional<std::string> rule = RuleValue(args, i, "--unhide", error);
      if (!rule) return std::nullopt;
      options.unhide.push_back(*rule);
    } else if (arg == "--hidden") {
      options.list_hidden = true;
    } else if (arg == "--resolve") {
      options.resolve = true;
    } else if (arg == "--confirm-names") {
      options.confirm_names = true;
    } else if (arg == "--keep-confirm-names" || arg == "--drop-confirm-names") {
      const bool keep = arg == "--keep-confirm-names";
      // Only the opposite flag is refused; the same one given twice is accepted.
      if (options.keep_confirm_names && *options.keep_confirm_names != keep) {
        error = Fill(Tr("{option} and {other} do not go together"),
                     {{"option", "--keep-confirm-names"}, {"other", "--drop-confirm-names"}});
        return std::nullopt;
      }
      options.keep_confirm_names = keep;
    } else if (arg == "--hide-robots" || arg == "--show-robots") {
      const bool hide = arg == "--hide-robots";
      if (options.hide_robots && *options.hide_robots != hide) {
        error = Fill(Tr("{option} and {other} do not go together"),
                     {{"option", "--hide-robots"}, {"other", "--show-robots"}});
        return std::nullopt;
      }
      options.hide_robots = hide;
    } else if (arg == "--wait") {
      options.wait = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--init") {
      init = true;
    } else {
      // Flags without a value are compared whole, so "--wait=1" ends here too, as does an argument
      // that is no option.
      error = Fill(Tr("unknown argument: {argument}"), {{"argument", arg}});
      return std::nullopt;
    }
  }
  const char* confirm_setting = !options.keep_confirm_names   ? nullptr
                                : *options.keep_confirm_names ? "--keep-confirm-names"
                                                              : "--drop-confirm-names";
  const char* robots_setting = !options.hide_robots   ? nullptr
                               : *options.hide_robots ? "--hide-robots"
                                                      : "--show-robots";
  // The first settings option present, in this fixed order, stands for them all in messages; null
  // means that none was given. "--hidden --hide a.jp" is reported as "--hide".
  const char* settings = !options.hide.empty()     ? "--hide"
                         : !options.unhide.empty() ? "--unhide"
                         : options.list_hidden     ? "--hidden"
                         : confirm_setting         ? confirm_setting
                                                   : robots_setting;
  // --dir has no row because it goes with everything. --log-if-exists is reported as "--log",
  // since it fills log_files too. Without a settings option the last row has a null name, but its
  // `given` is false, so the name is never used.
  for (const auto& [given, name] : {std::pair{options.resolve, "--resolve"},
                                    {options.confirm_names, "--confirm-names"},
                                    {options.wait, "--wait"},
                                    {options.quiet, "--quiet"},
                                    {!options.log_files.empty(), "--log"},
                                    {!options.vhosts.empty(), "--vhost"},
                                    {settings != nullptr, settings}}) {
    if (init && given) {
      error = Fill(Tr("{option} and {other} do not go together"),
                   {{"option", "--init"}, {"other", name}});
      return std::nullopt;
    }
    // `name != settings` compares pointers: the last row holds `settings` itself and must not
    // clash with itself. --wait is let through because ChangeSettings uses it when taking the run
    // lock. "--hide a.jp --quiet" fails here.
    if (settings && given && name != settings && std::string_view(name) != "--wait") {
      error = Fill(Tr("{option} and {other} do not go together"),
                   {{"option", settings}, {"other", name}});
      return std::nullopt;
    }
  }
  // At most one of these two applies, as the loop above has refused --init together with a
  // settings option. With neither, the action stays kRun.
  if (init) options.action = CliOptions::Action::kInit;
  if (settings) options.action = CliOptions::Action::kSettings;
  // Set only after the checks, so that "--init --confirm-names" is reported with the option the
  // user typed and not with --resolve.
  if (options.confirm_names) options.resolve = true;
  return options;
}

}  // namespace movrel
