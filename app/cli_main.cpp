// movrel-cli: one complete run for a terminal or a scheduled job, the same run as the window's
// start button. Exit 0 after a run, 1 after a failure, 2 for wrong arguments or settings.
#include "app/cli_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/cli_config.h"
#include "app/cli_failure.h"
#include "app/cli_options.h"
#include "app/cli_settings.h"
#include "app/cli_text.h"
#include "app/terminal_progress.h"
#include "base/error.h"
#include "base/stage.h"
#include "files/trusted_path.h"
#include "names/host_name_cache.h"
#include "report/link_list.h"
#include "run/program_directory.h"
#include "run/run_pipeline.h"
#include "store/schema.h"
#include "store/settings.h"

namespace movrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelp = Mark(
    "Merges access.log into movrel.mdb and writes access.html, the sites that visited, newest\n"
    "first. Every file is in the program's directory (MOVREL_HOME overrides it) or in DIR.\n"
    "Installed where the user cannot write, it is $XDG_DATA_HOME/movrel (~/.local/share/movrel).\n"
    "A run takes its settings from movrel-cli.conf in that directory (--init writes one): each\n"
    "line \"key = value\" is the option --key; the command line replaces the keys it names.\n"
    "On a terminal a run ends with a summary line; elsewhere (cron, a timer) it prints only\n"
    "warnings and errors.\n"
    "\n"
    "  --dir DIR   work in DIR\n"
    "  --resolve   turn IP addresses into host names (reverse lookup, cached in movrel.mdb)\n"
    "  --confirm-names\n"
    "              --resolve, using a name only when its own addresses (A, AAAA) include the\n"
    "              visitor's: a reverse name that its address's owner forged counts as none\n"
    "  --wait      wait for another run in the same directory to end, instead of failing\n"
    "  --log FILE  read FILE instead of access.log; repeat it to read several files, in the\n"
    "              order given, as one log (say --log access.log.1 --log access.log after a\n"
    "              rotation; entries already stored are not stored twice); a gzip file is\n"
    "              read as such, whatever its name; --log - reads standard input\n"
    "  --log-if-exists FILE\n"
    "              as --log, but a FILE that does not exist is left out (a rotated log before\n"
    "              the first rotation)\n"
    "  --vhost NAME\n"
    "              read only the lines of site NAME from a log in the vhost_combined format\n"
    "              (letter case and port ignored); repeat it for several sites\n"
    "  --quiet     no progress line, no summary and no warnings about single lines or\n"
    "              addresses; a page that is empty or lists nothing of the log is still\n"
    "              said, errors too, and the exit codes stay\n"
    "  --init      create an empty movrel.mdb and a commented movrel-cli.conf; an existing\n"
    "              file is never touched\n"
    "  --hide DOMAIN\n"
    "              keep DOMAIN and the domains under it (x.DOMAIN) off access.html from the\n"
    "              next run on; their entries and figures are kept; repeat it for several\n"
    "  --unhide DOMAIN\n"
    "              list DOMAIN on access.html again, with its full figures\n"
    "  --hidden    list the hidden domains and how many page lines each hides\n"
    "  --keep-confirm-names, --drop-confirm-names\n"
    "              keep --confirm-names in movrel.mdb's settings, so that every run that\n"
    "              resolves names (--resolve, the window's check box) confirms them; or stop\n"
    "              doing so. Changes the setting and exits\n"
    "  --hide-robots, --show-robots\n"
    "              keep off access.html, from the next run on, every domain whose stored\n"
    "              entries are all by crawlers (by their user agent; the tokens are in\n"
    "              /usr/share/movrel/robot-agents.txt, and setting rows named 'robot' add\n"
    "              more); or list them again. Changes the setting and exits\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "The log may be in the combined, common or vhost_combined format, even mixed.\n"
    "\n"
    "Environment: MOVREL_HOME (the default directory), MOVREL_NAMESERVER=IP:PORT (the only name\n"
    "server to ask with --resolve).\n");

// Messages can quote the log: shown on a terminal, its control characters must not act.
std::string Shown(std::string_view text) { return WithoutControlCharacters(text); }

// "movrel-cli: " and `text`, on standard error.
void Say(std::string_view text) { Print(std::cerr, "movrel-cli: " + Shown(text)); }
void Warn(std::string_view text) { Say(Tr("warning: ") + std::string(text)); }

// `path` from the root, without a trailing "/" or "." part.
fs::path FullPath(const fs::path& path) {
  fs::path full = fs::absolute(path).lexically_normal();
  if (!full.has_filename() && full != full.root_path()) full = full.parent_path();
  return full;
}

std::string InDirectory(const fs::path& directory, const char* name) {
  return (directory / name).string();
}

// A log file as the core's report names it, standard input in the user's words.
std::string ShownLogFile(const std::string& file) {
  return file == kStandardInputName ? Tr("standard input") : file;
}

// The log as messages name it: access.log of the directory, or the files of --log.
std::string LogName(const CliOptions& options, const fs::path& directory) {
  if (options.log_files.empty()) return InDirectory(directory, "access.log");
  std::string names;
  for (const std::string& file : options.log_files) {
    names +=
        (names.empty() ? "" : ", ") + (file == kStandardInputLog ? Tr("standard input") : file);
  }
  return names;
}

// "/srv/movrel/access.log: 3 lines that could not be cut were skipped; the first is line 17
// (...)"; where several files are read, the first is "line 17 of /var/log/access.log.1".
void PrintSkipped(const SkippedEntries& skipped, const std::string& subject, bool lines,
                  bool several_files) {
  if (skipped.count == 0) return;
  const char* what =
      lines ? TrN("{count} line that could not be cut was skipped",
                  "{count} lines that could not be cut were skipped", skipped.count)
            : TrN("{count} record that could not be read was skipped",
                  "{count} records that could not be read were skipped", skipped.count);
  std::string text = subject + ": " + Fill(what, {{"count", std::to_string(skipped.count)}});
  const std::string line = std::to_string(skipped.first_line);
  text += several_files ? Fill(Tr("; the first is line {line} of {file}"),
                               {{"line", line}, {"file", ShownLogFile(skipped.first_file)}})
                        : Fill(Tr("; the first is line {line}"), {{"line", line}});
  Say(text + Fill(Tr(" ({reason})"), {{"reason", Tr(skipped.first_reason)}}));
}

// Why the page lists nothing, when the log was read.
std::string EmptyPageCause(const RunReport& report, const std::string& log) {
  if (report.hidden_domains > 0) return Tr("every domain is hidden (--hidden lists the rules)");
  if (report.log_entries == 0 && report.other_site_lines > 0) {
    return Fill(Tr("no line of {log} is of a site that --vhost names"), {{"log", log}});
  }
  if (report.log_entries == 0) return Fill(Tr("no entry could be read from {log}"), {{"log", log}});
  return Tr("no stored entry has a host that gives a domain");
}

// The warnings about the log. --quiet leaves out what concerns single lines and addresses, and
// never what says that the page is empty or that the log could not be read at all.
void PrintLogWarnings(const RunReport& report, const CliOptions& options,
                      const fs::path& directory) {
  const std::string log = LogName(options, directory);
  const bool nothing_read = report.log_entries == 0;
  if (!options.quiet || nothing_read) {
    PrintSkipped(report.log_lines, log, true, options.log_files.size() > 1);
  }
  if (!options.quiet) {
    PrintSkipped(report.csv_records, InDirectory(directory, "access.csv"), false, false);
  }
  if (!options.quiet) {
    for (const std::string& file : report.gzip_trailing_garbage) {
      Warn(Fill(Tr("{file}: the bytes after its last gzip member are not gzip data and were"
                   " ignored"),
                {{"file", ShownLogFile(file)}}));
    }
  }
  if (!options.quiet && report.name_server_silent) {
    Warn(Fill(TrN("the name server does not answer, so this run stopped asking it; {count}"
                  " address is kept as it is and asked again next run",
                  "the name server does not answer, so this run stopped asking it; {count}"
                  " addresses are kept as they are and asked again next run",
                  report.unresolved_addresses),
              {{"count", std::to_string(report.unresolved_addresses)}}));
  } else if (!options.quiet && report.unresolved_addresses > 0) {
    Warn(Fill(TrN("the name server did not answer for {count} address; it is kept as it is and"
                  " asked again next run",
                  "the name server did not answer for {count} addresses; they are kept as they"
                  " are and asked again next run",
                  report.unresolved_addresses),
              {{"count", std::to_string(report.unresolved_addresses)}}));
  }
  const std::string page = InDirectory(directory, kPageFileName);
  if (report.OnlyAddressesUnresolved()) {
    Warn(Fill(Tr("{log}: every host is an IP address, which gives no domain for the page;"
                 " --resolve looks their names up"),
              {{"log", log}}));
  } else if (report.listed_domains == 0 && (!options.quiet || report.hidden_domains == 0)) {
    // Hidden domains are the owner's choice; every other empty page is worth a mail.
    Warn(Fill(Tr("{page} lists no site: {cause}"),
              {{"page", page}, {"cause", EmptyPageCause(report, log)}}));
  }
}

// The sites of a vhost_combined log: what --vhost can choose from, or what it left out.
void PrintSites(const RunReport& report, const CliOptions& options) {
  if (options.vhosts.empty() && report.sites > 0) {
    const std::string sites =
        report.sites >= kCountedSites
            ? Fill(Tr("{count} or more sites"), {{"count", std::to_string(kCountedSites)}})
            : Fill(TrN("{count} site", "{count} sites", report.sites),
                   {{"count", std::to_string(report.sites)}});
    Print(std::cerr, Fill(Tr("the log holds the lines of {sites}; --vhost NAME reads only those"
                             " of site NAME"),
                          {{"sites", sites}}));
  }
  if (!options.vhosts.empty() && report.other_site_lines > 0) {
    Print(std::cerr, Fill(TrN("{count} line was left out, of sites that --vhost does not name",
                              "{count} lines were left out, of sites that --vhost does not name",
                              report.other_site_lines),
                          {{"count", std::to_string(report.other_site_lines)}}));
  }
}

// "3 entries read (2 new), 2 domains listed (1 new): /srv/movrel/access.html"; hidden domains
// are counted after the new ones.
void PrintSummary(const RunReport& report, const fs::path& directory, const CliOptions& options) {
  const std::string entries = Fill(
      TrN("{count} entry read ({new} new)", "{count} entries read ({new} new)", report.log_entries),
      {{"count", std::to_string(report.log_entries)}, {"new", std::to_string(report.new_entries)}});
  const std::string domains =
      report.hidden_domains > 0
          ? Fill(TrN("{count} domain listed ({new} new, {hidden} hidden)",
                     "{count} domains listed ({new} new, {hidden} hidden)", report.listed_domains),
                 {{"count", std::to_string(report.listed_domains)},
                  {"new", std::to_string(report.new_domains)},
                  {"hidden", std::to_string(report.hidden_domains)}})
          : Fill(TrN("{count} domain listed ({new} new)", "{count} domains listed ({new} new)",
                     report.listed_domains),
                 {{"count", std::to_string(report.listed_domains)},
                  {"new", std::to_string(report.new_domains)}});
  Print(std::cerr, Shown(Fill(Tr("{entries}, {domains}: {page}"),
                              {{"entries", entries},
                               {"domains", domains},
                               {"page", InDirectory(directory, kPageFileName)}})));
  PrintSites(report, options);
  if (report.robot_only_listed > 0) {
    Print(std::cerr,
          Fill(TrN("{count} domain on the page is visited only by robots; --hide-robots leaves"
                   " such domains out",
                   "{count} domains on the page are visited only by robots; --hide-robots leaves"
                   " such domains out",
                   report.robot_only_listed),
               {{"count", std::to_string(report.robot_only_listed)}}));
  }
}

// Writes movrel-cli.conf into `directory` unless there is one; returns whether it did.
bool CreatedConfig(const fs::path& directory) {
  const fs::path path = directory / kCliConfigFileName;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return false;
  std::ofstream file(path, std::ios::binary);
  file << CliConfigTemplate();
  file.close();
  if (!file) throw FileError(ErrorKind::kFileWrite, path.string(), "cannot write", errno);
  return true;
}

// An installed program's own directory is made, with an empty database and the settings
// file, by its first start.
bool CreatedOnFirstStart(const ProgramDirectory& directory) {
  if (!CreateOnFirstStart(directory)) return false;
  CreatedConfig(directory.path);
  Say(Fill(Tr("created {directory} with an empty movrel.mdb and movrel-cli.conf; put access.log"
              " there, or name your log in movrel-cli.conf"),
           {{"directory", directory.path.string()}}));
  return true;
}

// The directory to work in, absolute: --dir, else the program's directory, made first when
// this is an installed program's first start (`created` then says so).
fs::path ChooseDirectory(const CliOptions& options, bool& created) {
  created = false;
  fs::path directory;
  if (options.directory) {
    directory = *options.directory;
  } else {
    const ProgramDirectory choice = DefaultProgramDirectoryChoice();
    created = CreatedOnFirstStart(choice);
    directory = choice.path;
  }
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    throw Error(ErrorKind::kFileRead, FullPath(directory).string(), "no such directory");
  }
  return FullPath(directory);
}

// Creates what is missing of movrel-cli.conf and movrel.mdb; fails when both are there.
int Init(const CliOptions& options) {
  bool created = false;
  const fs::path directory = ChooseDirectory(options, created);
  if (created) return 0;
  try {
    RequireOwnDirectory(directory);
    const fs::path path = directory / kDatabaseFileName;
    if (CreatedConfig(directory)) {
      Print(std::cout,
            Fill(Tr("created {file}"), {{"file", InDirectory(directory, kCliConfigFileName)}}));
      // A directory of an earlier version gets the settings file; its database stays.
      std::error_code ec;
      if (fs::exists(fs::symlink_status(path, ec))) return 0;
    }
    CreateDatabaseFile(path);
    Print(std::cout, Fill(Tr("created {file}"), {{"file", path.string()}}));
  } catch (const Error& failure) {
    Say(FailureText(failure, directory));
    return 1;
  }
  return 0;
}

// --hide, --unhide and --hidden: the settings change, or are listed, and the program ends.
int Settings(const CliOptions& options) {
  bool created = false;
  const fs::path directory = ChooseDirectory(options, created);
  try {
    RequireOwnDirectory(directory);
    return ChangeSettings(options, directory, std::cout, std::cerr);
  } catch (const Error& failure) {
    Say(FailureText(failure, directory));
    return 1;
  }
}

// The options of a run in `directory`: movrel-cli.conf's, replaced where `command_line` names
// an option. Nothing, with `error` set, when the file is wrong.
std::optional<CliOptions> WithSettings(const fs::path& directory,
                                       const std::vector<std::string>& command_line,
                                       std::string& error) {
  const fs::path path = directory / kCliConfigFileName;
  std::error_code ec;
  if (!fs::exists(path, ec)) return ParseCliOptions(command_line, error);
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) throw FileError(ErrorKind::kFileRead, path.string(), "cannot read", errno);
  std::optional<std::vector<std::string>> config = ConfigArguments(text.str(), path, error);
  if (!config) return std::nullopt;
  return ParseCliOptions(WithCommandLine(*config, command_line), error);
}

// The logs as the run reads them: each by its full path, less a --log-if-exists file that is
// not there (unless that would leave none, when the run fails naming it).
void ChooseLogFiles(CliOptions& options) {
  std::vector<std::string> chosen;
  for (const std::string& file : options.log_files) {
    bool optional = false;
    for (const std::string& other : options.logs_if_they_exist)
      optional = optional || other == file;
    std::error_code ec;
    if (optional && fs::status(file, ec).type() == fs::file_type::not_found) continue;
    chosen.push_back(file == kStandardInputLog ? file : FullPath(file).string());
  }
  if (chosen.empty() && !options.log_files.empty()) {
    chosen.push_back(FullPath(options.log_files.back()).string());
  }
  options.log_files = chosen;
}

void RunIn(const fs::path& directory, const CliOptions& options) {
  RunOptions run;
  run.directory = directory;
  run.wait_for_other_run = options.wait;
  if (options.resolve) run.resolve_host_names = [] { return true; };
  run.confirm_host_names = options.confirm_names;
  if (const char* server = std::getenv("MOVREL_NAMESERVER")) run.name_server = server;
  run.log_files.assign(options.log_files.begin(), options.log_files.end());
  run.vhosts = options.vhosts;
  // Only the summary says how many robot-only domains the page lists.
  const bool summary = !options.quiet && isatty(STDERR_FILENO) == 1;
  run.count_robot_domains = summary;
  // --quiet shows no progress either: no descriptor is a terminal.
  TerminalProgress progress(options.quiet ? -1 : STDERR_FILENO);
  RunReport report;
  try {
    report = RunPipeline(run, progress);
  } catch (...) {
    progress.Finish();
    throw;
  }
  progress.Finish();
  PrintLogWarnings(report, options, directory);
  if (!report.compaction_failure.empty()) {
    Warn(Fill(Tr("{file} was not compacted: {cause}"),
              {{"file", InDirectory(directory, kDatabaseFileName)},
               {"cause", Tr(report.compaction_failure)}}));
  }
  if (summary) PrintSummary(report, directory, options);
}

int Run(const std::vector<std::string>& command_line, const CliOptions& given) {
  bool created = false;
  const fs::path directory = ChooseDirectory(given, created);
  try {
    std::string error;
    std::optional<CliOptions> options = WithSettings(directory, command_line, error);
    if (!options) {
      Say(error);
      return 2;
    }
    ChooseLogFiles(*options);
    RunIn(directory, *options);
  } catch (const Error& failure) {
    Say(FailureText(failure, directory));
    return 1;
  }
  return 0;
}

}  // namespace

int CliMain(int argc, char** argv) {
  StartCliLanguage();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<CliOptions> options = ParseCliOptions(args, error);
  if (!options) {
    Say(error);
    Print(std::cerr, kCliUsage);
    return 2;
  }
  try {
    switch (options->action) {
      case CliOptions::Action::kHelp:
        std::cout << ForTerminal(std::string(kCliUsage) + "\n\n" + Tr(kHelp));
        return 0;
      case CliOptions::Action::kVersion:
        Print(std::cout, std::string("movrel-cli ") + MOVREL_VERSION);
        return 0;
      case CliOptions::Action::kInit:
        return Init(*options);
      case CliOptions::Action::kSettings:
        return Settings(*options);
      case CliOptions::Action::kRun:
        return Run(args, *options);
    }
  } catch (const Error& failure) {
    Say(FailureText(failure, {}));
  } catch (const std::exception& failure) {
    Say(failure.what());
  }
  return 1;
}

}  // namespace movrel
