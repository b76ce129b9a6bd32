// The measured cases. Each runs in a process of its own (see movrel_bench.cpp), so that its
// peak memory is its own, in a program directory that holds access.log and a fresh movrel.mdb.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace movrel::bench {

// The progress display a case runs against.
enum class ProgressKind {
  kSilent,    // SilentProgress: no cost at all
  kCounting,  // counts every call: the cost of the calls themselves
  kTerminal,  // the command line's TerminalProgress drawing on a pseudo-terminal
};

struct CaseResult {
  double stage1_seconds = 0;  // stages 1 and 2 cases only
  double stage2_seconds = 0;
  double wall_seconds = 0;       // the whole case: both stages, or RunPipeline
  double processor_seconds = 0;  // user + system over the same span
  int64_t start_kib = 0;         // resident set before the work
  int64_t peak_kib = 0;          // largest resident set of the process
  int64_t sqlite_peak_kib = 0;   // SQLite's own memory high-water mark
  int64_t progress_calls = 0;    // kCounting only
  int64_t bytes_drawn = 0;       // kTerminal only
  int64_t stored_entries = 0;    // rows of accesslog afterwards
  int64_t domains = 0;           // rows of domain afterwards
};

// Stages 1 and 2 alone, inside one open database, as the driver runs them.
CaseResult RunIntakeStages(const std::filesystem::path& directory, ProgressKind progress);

// Stages 3 to 6 alone over the store as it stands (what a run does after the merge), inside one
// open database prepared as the driver prepares it; the work tables are emptied afterwards.
CaseResult RunDomainStages(const std::filesystem::path& directory);

// A whole run through RunPipeline: seven stages, clearing and compaction; no name resolution.
CaseResult RunWholePipeline(const std::filesystem::path& directory);

// One line of key=value pairs, and back; how a case's process hands its result over.
std::string FormatResult(const CaseResult& result);
CaseResult ParseResult(const std::string& line);
// The case process's side: prints `result` as that line.
void PrintResult(const CaseResult& result);
// The parent's side: starts this program again with `arguments` (those of a case), the name
// server set to loopback, and reads the result line it printed; throws when it fails or prints
// none.
CaseResult RunCaseProcess(const std::string& arguments);

const char* ProgressKindName(ProgressKind kind);
bool ParseProgressKind(const std::string& name, ProgressKind& kind);

// What a benchmark program that starts itself once per case consists of.
struct BenchProgram {
  const char* name;  // for its messages
  // The case process: `--case ...`; returns the exit status.
  std::function<int(int argc, char** argv)> run_case;
  std::function<void()> print_usage;
  // The parent: reads the options and measures; false, after saying why, for wrong arguments.
  std::function<bool(int argc, char** argv)> parse_and_run;
};

// The main of such a program: a case when the first argument is --case, the usage for --help
// (exit 0) or for wrong arguments (exit 2), else the measurement; a failure is printed after the
// program's name (exit 1).
int BenchMain(int argc, char** argv, const BenchProgram& program);

}  // namespace movrel::bench
