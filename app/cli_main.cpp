// movrel-cli: one complete run for a terminal or a cron job, the same run as the window's start
// button. Exit 0 after a run, 1 after a failure, 2 for wrong arguments.
#include "app/cli_main.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>

#include "app/cli_options.h"
#include "app/cli_settings.h"
#include "app/terminal_progress.h"
#include "base/error.h"
#include "base/trusted_path.h"
#include "report/link_list.h"
#include "run/program_directory.h"
#include "run/run_pipeline.h"
#include "store/schema.h"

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
    "  --wait      wait for another run in the same directory to end, instead of failing\n"
    "  --log FILE  read FILE instead of access.log; repeat it to read several files, in the\n"
    "              order given, as one log (say --log access.log.1 --log access.log after a\n"
    "              rotation; entries already stored are not stored twice); a gzip file is\n"
    "              read as such, whatever its name; --log - reads standard input\n"
    "  --vhost NAME\n"
    "              read only the lines of site NAME from a log in the vhost_combined format\n"
    "              (letter case and port ignored); repeat it for several sites\n"
    "  --quiet     no summary and no warnings about the log (skipped lines, garbage after\n"
    "              gzip data, unresolved addresses, a log of addresses only, an empty page);\n"
    "              errors and a failed compaction are still reported, the exit codes stay\n"
    "  --init      create an empty movrel.mdb; an existing file is never touched\n"
    "  --hide DOMAIN\n"
    "              keep DOMAIN and the domains under it (x.DOMAIN) off access.html from the\n"
    "              next run on; their entries and figures are kept; repeat it for several\n"
    "  --unhide DOMAIN\n"
    "              list DOMAIN on access.html again, with its full figures\n"
    "  --hidden    list the hidden domains and how many page lines each hides\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "The log may be in the combined, common or vhost_combined format, even mixed.\n"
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
  for (const std::string& file : options.log_files) {
    names += (names.empty() ? "" : ", ") + (file == kStandardInputLog ? "standard input" : file);
  }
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

std::string EmptyPageCause(const RunReport& report, const std::string& log) {
  if (report.hidden_domains > 0) return "every domain is hidden (--hidden lists the rules)";
  if (report.log_entries == 0 && report.other_site_lines > 0) {
    return "no line of " + Shown(log) + " is of a site that --vhost names";
  }
  if (report.log_entries == 0) return "no entry could be read from " + Shown(log);
  return "no stored entry has a host that gives a domain";
}

// What may repeat on every run over the same log; --quiet leaves it out.
void PrintLogWarnings(const RunReport& report, const CliOptions& options) {
  const std::string log = LogName(options);
  PrintSkipped(report.log_lines, log, "line", "cut", options.log_files.size() > 1);
  PrintSkipped(report.csv_records, "access.csv", "record", "read", false);
  for (const std::string& file : report.gzip_trailing_garbage) {
    std::cerr << "movrel-cli: warning: " << Shown(file)
              << ": the bytes after its last gzip member are not gzip data and were ignored\n";
  }
  if (report.unresolved_addresses > 0) {
    std::cerr << "movrel-cli: warning: the name server did not answer for "
              << Count(report.unresolved_addresses, "address", "addresses")
              << "; they are kept as they are and asked again next run\n";
  }
  if (report.OnlyAddressesUnresolved()) {
    std::cerr << "movrel-cli: warning: " << Shown(log)
              << ": every host is an IP address, which gives no domain for the page;"
                 " --resolve looks their names up\n";
  } else if (report.listed_domains == 0) {
    std::cerr << "movrel-cli: warning: access.html lists no site: " << EmptyPageCause(report, log)
              << '\n';
  }
}

// The sites of a vhost_combined log: what --vhost can choose from, or what it left out.
void PrintSites(const RunReport& report, const CliOptions& options) {
  if (options.vhosts.empty() && report.sites > 0) {
    std::cerr << "the log holds the lines of "
              << (report.sites >= kCountedSites ? std::to_string(kCountedSites) + " or more sites"
                                                : Count(report.sites, "site", "sites"))
              << "; --vhost NAME reads only those of site NAME\n";
  }
  if (!options.vhosts.empty() && report.other_site_lines > 0) {
    std::cerr << Count(report.other_site_lines, "line", "lines")
              << (report.other_site_lines == 1 ? " was" : " were")
              << " left out, of sites that --vhost does not name\n";
  }
}

// "3 entries read (2 new), 2 domains listed (1 new): /srv/movrel/access.html"; hidden domains
// are counted after the new ones.
void PrintSummary(const RunReport& report, const std::filesystem::path& directory,
                  const CliOptions& options) {
  const std::filesystem::path page =
      (std::filesystem::absolute(directory) / kPageFileName).lexically_normal();
  std::cerr << Count(report.log_entries, "entry", "entries") << " read (" << report.new_entries
            << " new), " << Count(report.listed_domains, "domain", "domains") << " listed ("
            << report.new_domains << " new";
  if (report.hidden_domains > 0) std::cerr << ", " << report.hidden_domains << " hidden";
  std::cerr << "): " << Shown(page.string()) << '\n';
  PrintSites(report, options);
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
  RequireOwnDirectory(directory);
  std::filesystem::path path = directory / kDatabaseFileName;
  CreateDatabaseFile(path);
  std::cout << "created " << path.string() << '\n';
  return 0;
}

int Run(const CliOptions& options) {
  RunOptions run;
  bool created = false;
  run.directory = ChooseDirectory(options, created);
  run.wait_for_other_run = options.wait;
  bool resolve = options.resolve;
  if (resolve) run.resolve_host_names = [] { return true; };
  if (const char* server = std::getenv("MOVREL_NAMESERVER")) run.name_server = server;
  run.log_files.assign(options.log_files.begin(), options.log_files.end());
  run.vhosts = options.vhosts;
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
  if (!options.quiet && isatty(STDERR_FILENO) == 1) PrintSummary(report, run.directory, options);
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
      case CliOptions::Action::kSettings: {
        bool created = false;
        return ChangeSettings(*options, ChooseDirectory(*options, created), std::cout, std::cerr);
      }
      case CliOptions::Action::kRun:
        return Run(*options);
    }
  } catch (const std::exception& failure) {
    std::cerr << "movrel-cli: " << Shown(failure.what()) << '\n';
  }
  return 1;
}

}  // namespace movrel
