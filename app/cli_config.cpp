// The settings file is a list of command-line options written one to a line, so an option
// that movrel-cli learns is a setting without any change here; the parser of the command line
// judges each line.
#include "app/cli_config.h"

#include "app/cli_options.h"
#include "app/cli_text.h"

namespace movrel {
namespace {

// Turns the text of a settings file into command-line arguments and merges them with the ones the
// user typed. ConfigArguments cuts the text into lines, LineArgument builds one argument from a
// setting and has ParseCliOptions judge it, and WithCommandLine then drops the file's arguments
// whose option the command line names too. Both steps work on argument strings and keep no state
// between calls; a bad line comes back as an empty optional with its reason in the error string.
constexpr char kTemplate[] =
    "# movrel-cli's settings for the runs in this directory, such as the hourly run of\n"
    "# movrel.timer (systemctl --user enable --now movrel.timer). Each line is \"key = value\":\n"
    "# a key is a long option of movrel-cli without its \"--\" (movrel-cli --help lists them),\n"
    "# and an option without a value takes yes or no. An option given on the command line\n"
    "# replaces the key of the same name here. Remove the \"#\" before a line to use it.\n"
    "\n"
    "# The logs to read, the oldest first; repeat the key for several. A relative path is\n"
    "# taken from this directory. Without either key a run reads access.log here.\n"
    "# A log-if-exists file that does not exist is left out (the last rotation, before the\n"
    "# server has rotated its log for the first time); a missing log is an error.\n"
    "# Apache on Debian logs into /var/log/apache2, nginx into /var/log/nginx; reading\n"
    "# them needs membership of the group adm.\n"
    "#log-if-exists = /var/log/apache2/access.log.1\n"
    "#log = /var/log/apache2/access.log\n"
    "\n"
    "# Turn the visitors' IP addresses into host names: most servers log addresses only\n"
    "# (Apache's HostnameLookups Off, nginx), which give no site for the page.\n"
    "#resolve = yes\n"
    "\n"
    "# Use a host name only when it leads back to the visitor's address.\n"
    "#confirm-names = yes\n"
    "\n"
    "# For a log of several sites (vhost_combined): read only the lines of this one;\n"
    "# repeat the key for several.\n"
    "#vhost = www.example.jp\n"
    "\n"
    "# Wait for another run in this directory to end, instead of failing at once.\n"
    "#wait = yes\n"
    "\n"
    "# No summary and no warnings about single lines; a page that is empty or wrong is\n"
    "# still said.\n"
    "#quiet = yes\n";

// Settings of the directory itself, or actions of their own, never of every run.
constexpr std::string_view kNotSettings[] = {"dir", "init", "help", "version", "h"};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  // Text of blanks only leaves here, because substr throws when it starts at npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The key gets "--" put before it, so one that brings its own dashes is refused. Capitals,
// underscores and inner blanks fail too.
bool IsKey(std::string_view key) {
  if (key.empty() || key.front() == '-') return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool IsLogKey(std::string_view name) { return name == "log" || name == "log-if-exists"; }

// The option's name, "--log" of "--log=x", and the group it replaces on the command line.
std::string OptionGroup(const std::string& arg) {
  // Without "=" find gives npos and substr keeps the whole argument, so "--resolve" is its own
  // name.
  std::string name = arg.substr(0, arg.find('='));
  return name == "--log-if-exists" ? "--log" : name;
}

// The argument of one "key = value" line, empty for "key = no"; nothing when it is none.
std::optional<std::string> LineArgument(std::string_view key, std::string_view value,
                                        const std::filesystem::path& directory,
                                        std::string& error) {
  // Comes before the test for "no", so that "help = no" is refused too instead of counting as an
  // unused setting.
  for (std::string_view name : kNotSettings) {
    if (key == name) {
      error = Fill(Tr("--{key} is no setting of a run"), {{"key", key}});
      return std::nullopt;
    }
  }
  if (value == "no") return std::string();
  std::string arg = "--" + std::string(key);
  if (value != "yes") {
    std::filesystem::path given(value);
    // "access.log.1" in the file of /srv/movrel becomes /srv/movrel/access.log.1; an absolute path
    // and "-", standard input, stay as written.
    if (IsLogKey(key) && value != "-" && given.is_relative()) given = directory / given;
    arg += "=" + (IsLogKey(key) ? given.string() : std::string(value));
  }
  // Each argument is parsed alone, so that an error belongs to one line of the file. The parsed
  // options serve only as a verdict: the caller gets the text, to be merged with the command line.
  std::optional<CliOptions> parsed = ParseCliOptions({arg}, error);
  if (!parsed) return std::nullopt;
  // An option can parse well and still ask for another action than a run; this catches such keys
  // when kNotSettings does not list them.
  if (parsed->action != CliOptions::Action::kRun) {
    error = Fill(Tr("--{key} is no setting of a run"), {{"key", key}});
    return std::nullopt;
  }
  return arg;
}

}  // namespace

std::string CliConfigTemplate() { return kTemplate; }

// Stops at the first bad line, so a file gives all its arguments or none. They keep the order of
// the lines, which matters for logs, read oldest first.
std::optional<std::vector<std::string>> ConfigArguments(std::string_view text,
                                                        const std::filesystem::path& path,
                                                        std::string& error) {
  std::vector<std::string> args;
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    // Only the view moves on; line still points into the caller's buffer. A last line without a
    // newline leaves the view empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank and comment lines are skipped, so that the number in an error is the
    // one an editor shows.
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    const std::string_view key = Trimmed(line.substr(0, equals));
    // Only the first "=" divides the line, so a value may hold more of them. A line without one
    // gets an empty value and is refused below, as "key =" is.
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trimmed(line.substr(equals + 1));
    std::string why;
    std::optional<std::string> arg;
    if (!IsKey(key) || value.empty()) {
      why = Tr("not a \"key = value\" line");
    } else {
      arg = LineArgument(key, value, path.parent_path(), why);
    }
    if (!arg) {
      error = path.string() + ":" + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    }
    // An empty argument stands for "key = no": a valid line that adds nothing.
    if (!arg->empty()) args.push_back(*arg);
  }
  return args;
}

std::vector<std::string> WithCommandLine(const std::vector<std::string>& config,
                                         const std::vector<std::string>& command_line) {
  std::vector<std::string> given;
  for (const std::string& arg : command_line) {
    // A value written as an argument of its own, such as other.log after --log, does not begin
    // with "--" and names no option.
    if (arg.rfind("--", 0) == 0) given.push_back(OptionGroup(arg));
  }
  std::vector<std::string> merged;
  for (const std::string& arg : config) {
    bool replaced = false;
    // A setting is one string with its value after "=", so leaving it out never strands a value. A
    // single --log here removes all log and log-if-exists settings.
    for (const std::string& name : given) replaced = replaced || OptionGroup(arg) == name;
    if (!replaced) merged.push_back(arg);
  }
  merged.insert(merged.end(), command_line.begin(), command_line.end());
  return merged;
}

}  // namespace movrel
