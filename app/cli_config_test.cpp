// movrel-cli.conf: lines to options, the command line over the file.
#include "app/cli_config.h"

#include <gtest/gtest.h>

#include "app/cli_options.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// Checks how lines of a settings file become arguments and how these give way to a command line.
// ConfigArguments gets the text apart from the path, which serves it only for the directory and
// for messages, so the tests need no file there. Texts that must be accepted go through the
// Arguments helper; the test of bad lines calls ConfigArguments itself to compare the messages.
const std::filesystem::path kPath = "/srv/movrel/movrel-cli.conf";

std::vector<std::string> Arguments(const std::string& text) {
  std::string error;
  std::optional<std::vector<std::string>> args = ConfigArguments(text, kPath, error);
  EXPECT_TRUE(args) << error;
  return args.value_or(std::vector<std::string>{"(failed)"});
}

TEST(CliConfigTest, TheTemplateChangesNothingAndEachOfItsKnownKeysIsAnOption) {
  const std::string text = CliConfigTemplate();
  // Every line of the template is blank or a comment, so no argument may come out.
  EXPECT_EQ(Arguments(text), std::vector<std::string>{});
  // Every commented key of the template that movrel-cli knows, used as it stands.
  std::string used;
  // Finds each "#" that begins a line; the step past the newline keeps the search from finding the
  // same place again.
  for (size_t pos = 0; (pos = text.find("\n#", pos)) != std::string::npos; ++pos) {
    // For "\n#wait = yes\n" found at 0 the next newline is at 12, and 12 - 0 - 2 gives the 10
    // characters of "wait = yes".
    const std::string line = text.substr(pos + 2, text.find('\n', pos + 1) - pos - 2);
    // Explanations have a space after "#", settings have none; the template's first paragraph also
    // contains " = " and is left out by that space.
    if (line.find(" = ") == std::string::npos || line.front() == ' ') continue;
    std::string error;
    // The key is tried without its value, so an error alone proves nothing; only one that says
    // "unknown" drops the key.
    if (!ParseCliOptions({"--" + line.substr(0, line.find(' '))}, error) &&
        error.find("unknown") != std::string::npos) {
      continue;  // a key of an option this build does not have
    }
    used += line + "\n";
  }
  EXPECT_EQ(Arguments(used),
            (std::vector<std::string>{"--log-if-exists=/var/log/apache2/access.log.1",
                                      "--log=/var/log/apache2/access.log", "--resolve",
                                      "--confirm-names", "--vhost=www.example.jp", "--wait",
                                      "--quiet"}));
}

// The example in the package is what --init writes.
TEST(CliConfigTest, TheExampleIsTheTemplate) {
  // Compares the whole text, so a change to kTemplate must be made in the example file too.
  EXPECT_EQ(ReadFile("examples/movrel-cli.conf"), CliConfigTemplate());
}

TEST(CliConfigTest, KeysAreLongOptionsAndLogPathsAreOfTheFilesDirectory) {
  // Seven lines give four arguments: the comment, the blank line and "wait = no" give none. The
  // first line also has the blanks and the carriage return that trimming must remove.
  EXPECT_EQ(Arguments("  resolve   =   yes  \r\n"
                      "# wait = yes\n"
                      "\n"
                      "wait = no\n"
                      "log-if-exists = access.log.1\n"
                      "log = /var/log/nginx/access.log\n"
                      "log = -\n"),
            (std::vector<std::string>{"--resolve", "--log-if-exists=/srv/movrel/access.log.1",
                                      "--log=/var/log/nginx/access.log", "--log=-"}));
}

TEST(CliConfigTest, ALineThatIsNoSettingOfARunNamesTheFileAndTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"resolve = yes\nfrobnicate = yes\n",
       "/srv/movrel/movrel-cli.conf:2: unknown argument: --frobnicate"},
      {"resolve\n", "/srv/movrel/movrel-cli.conf:1: not a \"key = value\" line"},
      {"= yes\n", "/srv/movrel/movrel-cli.conf:1: not a \"key = value\" line"},
      {"--resolve = yes\n", "/srv/movrel/movrel-cli.conf:1: not a \"key = value\" line"},
      {"resolve = 1\n", "/srv/movrel/movrel-cli.conf:1: unknown argument: --resolve=1"},
      {"dir = /tmp\n", "/srv/movrel/movrel-cli.conf:1: --dir is no setting of a run"},
      {"init = yes\n", "/srv/movrel/movrel-cli.conf:1: --init is no setting of a run"},
      {"version = yes\n", "/srv/movrel/movrel-cli.conf:1: --version is no setting of a run"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ConfigArguments(c.text, kPath, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(CliConfigTest, TheCommandLineReplacesTheKeysItNamesAndItsLogsAllOfTheFilesLogs) {
  const std::vector<std::string> config = {"--log-if-exists=/l/a.1", "--log=/l/a", "--resolve",
                                           "--vhost=www.example.jp"};
  EXPECT_EQ(WithCommandLine(config, {}), config);
  // The value of --log stands apart here, and both log settings of the file still go,
  // --log-if-exists included.
  EXPECT_EQ(WithCommandLine(config, {"--log", "other.log", "--quiet"}),
            (std::vector<std::string>{"--resolve", "--vhost=www.example.jp", "--log", "other.log",
                                      "--quiet"}));
  // The same holds the other way round: --log-if-exists=x removes the file's --log. The --vhost
  // given replaces the file's instead of adding a second site.
  EXPECT_EQ(WithCommandLine(config, {"--vhost=b.example.jp", "--log-if-exists=x"}),
            (std::vector<std::string>{"--resolve", "--vhost=b.example.jp", "--log-if-exists=x"}));
}

}  // namespace
}  // namespace movrel
