// movrel-cli: one complete run for a terminal or a cron job, the same run as the window's start
// button. Exit 0 after a run, 1 after a failure, 2 for wrong arguments.
#include "app/cli_main.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>

#include "app/cli_options.h"
#include "app/terminal_progress.h"
#include "base/error.h"
#include "report/link_list.h"
#include "run/program_directory.h"
#include "run/run_pipeline.h"
#include "names/host_name_cache.h"
#include "store/schema.h"
#include "store/settings.h"

namespace movrel {
namespace {

constexpr char kHelp[] =
    "Merges access.log into movrel.mdb and writes access.html, the sites that visited, newest\n"
    "first. Every file is in the program's directory (MOVREL_HOME overrides it) or in DIR.\n"
    "Installed where the user cannot write, it is $XDG_DATA_HOME/movrel (~/.local/share/movrel).\n"
    "On a terminal a run ends with a summary line; elsewhere (cron) it prints only warnings\n"
    "and errors.\n"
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
    "              read as such, whatever its name\n"
    "  --quiet     no summary and no warnings about the log (skipped lines, unresolved\n"
    "              addresses, a log of addresses only, an empty page); errors and a failed\n"
    "              compaction are still reported, the exit codes stay\n"
    "  --init      create an empty movrel.mdb; an existing file is never touched\n"
    "  --keep-confirm-names, --drop-confirm-names\n"
    "              keep --confirm-names in movrel.mdb's settings, so that every run that\n"
    "              resolves names (--resolve, the window's check box) confirms them; or stop\n"
    "              doing so. Changes the setting and exits\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Environment: MOVREL_HOME (the default directory), MOVREL_NAMESERVER=IP:PORT (the only name\n"
    "server to ask with --resolve).\n";

// Messages can quote the log: shown on a terminal, its control characters must not act.
std::string Shown(std::string_view text) { return WithoutControlCharacters(text); }

// "1 entry", "2 entries".
std::string Count(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// The log as messages name it: access.log, or the files of --log.
std::string LogName(const CliOptions& options) {
  if (options.log_files.empty()) return "access.log";
  std::string names;
  for (const std::string& file : options.log_files) names += (names.empty() ? "" : ", ") + file;
  return names;
}

// "access.log: 3 lines that could not be cut were skipped; the first is line 17 (...)"; where
// several files are read, the first is "line 17 of access.log.1".
void PrintSkipped(const SkippedEntries& skipped, const std::string& subject, const char* noun,
                  const char* verb, bool several_files) {
  if (skipped.count == 0) return;
  const bool one = skipped.count == 1;
  std::cerr << "movrel-cli: " << Shown(subject) << ": " << skipped.count << ' ' << noun
            << (one ? "" : "s") << " that could not be " << verb << (one ? " was" : " were")
            << " skipped; the first is line " << skipped.first_line;
  if (several_files) std::cerr << " of " << Shown(skipped.first_file);
  std::cerr << " (" << Shown(skipped.first_reason) << ")\n";
}

// What may repeat on every run over the same log; --quiet leaves it out.
void PrintLogWarnings(const RunReport& report, const CliOptions& options) {
  const std::string log = LogName(options);
  PrintSkipped(report.log_lines, log, "line", "cut", options.log_files.size() > 1);
  PrintSkipped(report.csv_records, "access.csv", "record", "read", false);
  if (report.name_server_silent) {
    std::cerr << "movrel-cli: warning: the name server does not answer, so this run stopped"
                 " asking it; "
              << Count(report.unresolved_addresses, "address is", "addresses are")
              << " kept as they are and asked again next run\n";
  } else if (report.unresolved_addresses > 0) {
    std::cerr << "movrel-cli: warning: the name server did not answer for "
              << Count(report.unresolved_addresses, "address", "addresses")
              << "; they are kept as they are and asked again next run\n";
  }
  if (report.OnlyAddressesUnresolved()) {
    std::cerr << "movrel-cli: warning: " << Shown(log)
              << ": every host is an IP address, which gives no domain for the page;"
                 " --resolve looks their names up\n";
  } else if (report.listed_domains == 0) {
    std::cerr << "movrel-cli: warning: access.html lists no site: "
              << (report.log_entries == 0 ? "no entry could be read from " + Shown(log)
                                          : std::string("no stored entry has a host that gives a"
                                                        " domain"))
              << '\n';
  }
}

// "3 entries read (2 new), 2 domains listed (1 new): /srv/movrel/access.html"
void PrintSummary(const RunReport& report, const std::filesystem::path& directory) {
  const std::filesystem::path page =
      (std::filesystem::absolute(directory) / kPageFileName).lexically_normal();
  std::cerr << Count(report.log_entries, "entry", "entries") << " read (" << report.new_entries
            << " new), " << Count(report.listed_domains, "domain", "domains") << " listed ("
            << report.new_domains << " new): " << Shown(page.string()) << '\n';
}

// An installed program's own directory is made, with an empty database, by its first start.
bool CreatedOnFirstStart(const ProgramDirectory& directory) {
  if (!CreateOnFirstStart(directory)) return false;
  std::cerr << "movrel-cli: created " << directory.path.string()
            << " with an empty movrel.mdb; put access.log there\n";
  return true;
}

// The directory to work in: --dir, else the program's directory, made first when this is an
// installed program's first start (`created` then says so).
std::filesystem::path ChooseDirectory(const CliOptions& options, bool& created) {
  created = false;
  std::filesystem::path directory;
  if (options.directory) {
    directory = *options.directory;
  } else {
    const ProgramDirectory choice = DefaultProgramDirectoryChoice();
    created = CreatedOnFirstStart(choice);
    directory = choice.path;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    throw Error(ErrorKind::kFileRead, directory.string(), "no such directory");
  }
  return directory;
}

int Init(const CliOptions& options) {
  bool created = false;
  const std::filesystem::path directory = ChooseDirectory(options, created);
  if (created) return 0;
  std::filesystem::path path = directory / kDatabaseFileName;
  CreateDatabaseFile(path);
  std::cout << "created " << path.string() << '\n';
  return 0;
}

// --keep-confirm-names and --drop-confirm-names: the setting row names = confirm.
int ChangeConfirmSetting(const CliOptions& options, bool keep) {
  bool created = false;
  const std::filesystem::path directory = ChooseDirectory(options, created);
  std::filesystem::path path = directory / kDatabaseFileName;
  Database db = Database::Open(path);
  if (keep) {
    AddSetting(db, kNamesSetting, kConfirmValue);
  } else {
    RemoveSetting(db, kNamesSetting, kConfirmValue);
  }
  db.Close();
  std::cout << path.string()
            << (keep ? ": every run that resolves names confirms them\n"
                     : ": names are confirmed only with --confirm-names\n");
  return 0;
}

int Run(const CliOptions& options) {
  RunOptions run;
  bool created = false;
  run.directory = ChooseDirectory(options, created);
  run.wait_for_other_run = options.wait;
  bool resolve = options.resolve;
  if (resolve) run.resolve_host_names = [] { return true; };
  run.confirm_host_names = options.confirm_names;
  if (const char* server = std::getenv("MOVREL_NAMESERVER")) run.name_server = server;
  run.log_files.assign(options.log_files.begin(), options.log_files.end());
  TextCodec codec = TextCodec::ForLocale();
  TerminalProgress progress(STDERR_FILENO, codec);
  RunReport report;
  try {
    report = RunPipeline(run, progress);
  } catch (...) {
    progress.Finish();
    throw;
  }
  progress.Finish();
  if (!options.quiet) PrintLogWarnings(report, options);
  if (!report.compaction_failure.empty()) {
    std::cerr << "movrel-cli: warning: movrel.mdb was not compacted: "
              << Shown(report.compaction_failure) << '\n';
  }
  if (!options.quiet && isatty(STDERR_FILENO) == 1) PrintSummary(report, run.directory);
  return 0;
}

}  // namespace

int CliMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::string error;
  std::optional<CliOptions> options =
      ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "movrel-cli: " << error << '\n' << kCliUsage << '\n';
    return 2;
  }
  try {
    switch (options->action) {
      case CliOptions::Action::kHelp:
        std::cout << kCliUsage << "\n\n" << kHelp;
        return 0;
      case CliOptions::Action::kVersion:
        std::cout << "movrel-cli " << MOVREL_VERSION << '\n';
        return 0;
      case CliOptions::Action::kInit:
        return Init(*options);
      case CliOptions::Action::kRun:
        return Run(*options);
      case CliOptions::Action::kKeepConfirmNames:
        return ChangeConfirmSetting(*options, true);
      case CliOptions::Action::kDropConfirmNames:
        return ChangeConfirmSetting(*options, false);
    }
  } catch (const std::exception& failure) {
    std::cerr << "movrel-cli: " << Shown(failure.what()) << '\n';
  }
  return 1;
}

}  // namespace movrel
