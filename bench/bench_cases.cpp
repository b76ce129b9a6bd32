// The cases call the core exactly as the driver and the command line do: the same StageContext,
// the same TextCodec of the locale, the same TerminalProgress. Counting the stored entries and
// domains happens after the clock has stopped.
#include "bench/bench_cases.h"

#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "app/terminal_progress.h"
#include "bench/measure.h"
#include "bench/pseudo_terminal.h"
#include "domains/derive_domains.h"
#include "domains/domain_stats.h"
#include "domains/host_table.h"
#include "domains/registry.h"
#include "merge/csv_to_log.h"
#include "convert/log_to_csv.h"
#include "run/clear_work_tables.h"
#include "run/run_pipeline.h"
#include "store/host_summary.h"
#include "store/owner_unique_indexes.h"
#include "store/schema.h"

namespace movrel::bench {
namespace {

// The width handed to the pseudo-terminal, independent of the terminal the benchmark itself is
// started from.
constexpr int kTerminalColumns = 120;

// Each override adds one to a shared counter and drops its argument, so the total does not tell
// the kinds of call apart; Yield counts like the setters.
class CountingProgress : public Progress {
 public:
  void SetStepMin(int64_t) override { ++calls_; }
  void SetStepMax(int64_t) override { ++calls_; }
  void SetStepValue(int64_t) override { ++calls_; }
  void SetItemMin(int64_t) override { ++calls_; }
  void SetItemMax(int64_t) override { ++calls_; }
  void SetItemValue(int64_t) override { ++calls_; }
  void SetStatus(std::string_view) override { ++calls_; }
  void Yield() override { ++calls_; }

  int64_t calls() const { return calls_; }

 private:
  int64_t calls_ = 0;
};

// The progress display of one case, with the pseudo-terminal it may draw on.
class Display {
 public:
  // Builds one of three displays. The raw pointers are taken before the unique_ptr is moved into
  // progress_, because Finish later needs the concrete type and progress_ only knows Progress. The
  // pseudo-terminal comes first, since TerminalProgress is constructed on its descriptor.
  explicit Display(ProgressKind kind) {
    if (kind == ProgressKind::kTerminal) {
      terminal_ = std::make_unique<PseudoTerminal>(kTerminalColumns);
      auto drawn = std::make_unique<TerminalProgress>(terminal_->terminal_fd());
      terminal_progress_ = drawn.get();
      progress_ = std::move(drawn);
    } else if (kind == ProgressKind::kCounting) {
      auto counting = std::make_unique<CountingProgress>();
      counting_ = counting.get();
      progress_ = std::move(counting);
    } else {
      progress_ = std::make_unique<SilentProgress>();
    }
  }

  Progress& progress() { return *progress_; }

  // Clears the terminal line as the command line does after a run, and notes what was drawn
  // and how many calls were made.
  void Finish(CaseResult& result) {
    // The closing output of the display must go out while the pseudo-terminal is still open, so
    // Finish comes before Close, and the byte count is taken last. The fields of the other kinds
    // stay 0.
    if (counting_) result.progress_calls = counting_->calls();
    if (terminal_progress_) terminal_progress_->Finish();
    if (terminal_) {
      terminal_->Close();
      result.bytes_drawn = terminal_->bytes_drawn();
    }
  }

 private:
  // Declared before progress_ and therefore destroyed after it: the display goes away while the
  // terminal it draws on still exists.
  std::unique_ptr<PseudoTerminal> terminal_;
  std::unique_ptr<Progress> progress_;
  // Not owned: this and terminal_progress_ point into *progress_, and at most one of them is set.
  CountingProgress* counting_ = nullptr;
  TerminalProgress* terminal_progress_ = nullptr;
};

// Opens a connection of its own, so the cases call it after closing theirs. It also comes after
// NoteMemory, which keeps these queries out of the reported peaks.
void CountStore(const std::filesystem::path& directory, CaseResult& result) {
  Database db = Database::Open(directory / kDatabaseFileName);
  result.stored_entries = db.QueryInteger("select count(*) from accesslog");
  result.domains = db.QueryInteger("select count(*) from domain");
  db.Close();
}

// Both figures are high-water marks and cover the process up to this call, untimed preparation
// included. The argument 0 leaves SQLite's mark as it is instead of resetting it. SQLite reports
// bytes: 5,242,880 becomes 5120 KiB, and a remainder is dropped.
void NoteMemory(CaseResult& result) {
  result.peak_kib = PeakResidentKib();
  result.sqlite_peak_kib = sqlite3_memory_highwater(0) / 1024;
}

}  // namespace

CaseResult RunIntakeStages(const std::filesystem::path& directory, ProgressKind kind) {
  CaseResult result;
  result.start_kib = CurrentResidentKib();
  TextCodec codec = TextCodec::ForLocale();
  Display display(kind);
  RunReport report;
  StageContext context{directory, display.progress(), codec, report, {}};
  // Read before the stopwatch starts and again after it has been read, so the processor time spans
  // slightly more than the wall time.
  double processor_start = ProcessorSeconds();
  Stopwatch whole;
  // Opening the database counts towards stage 1 and closing it towards stage 2, as both happen
  // while the stopwatch runs.
  Database db = Database::Open(directory / kDatabaseFileName);
  ConvertLogToCsv(db, context);
  result.stage1_seconds = whole.Seconds();
  LoadCsvIntoLog(db, context);
  db.Close();
  result.wall_seconds = whole.Seconds();
  // One stopwatch serves both stages: with 3.2 s read after stage 1 and 5.0 s at the end, stage 2
  // took 1.8 s.
  result.stage2_seconds = result.wall_seconds - result.stage1_seconds;
  result.processor_seconds = ProcessorSeconds() - processor_start;
  NoteMemory(result);
  display.Finish(result);
  CountStore(directory, result);
  return result;
}

CaseResult RunDomainStages(const std::filesystem::path& directory) {
  CaseResult result;
  result.start_kib = CurrentResidentKib();
  TextCodec codec = TextCodec::ForLocale();
  SilentProgress progress;
  RunReport report;
  StageContext context{directory, progress, codec, report, {}};
  Database db = Database::Open(directory / kDatabaseFileName);
  // Unlike in RunIntakeStages, opening and preparing the database happen before the clock starts;
  // only the four stage calls below are timed.
  EnsureIndexes(db);
  EnsureHostSummary(db);
  DistrustStoreWithOwnersUniqueIndex(db);
  double processor_start = ProcessorSeconds();
  Stopwatch whole;
  BuildHostTable(db, context);
  DeriveDomains(db, context);
  RegisterNewDomains(db, context);
  UpdateDomainStats(db, context);
  result.wall_seconds = whole.Seconds();
  result.processor_seconds = ProcessorSeconds() - processor_start;
  NoteMemory(result);
  // Untimed. The history benchmark repeats this case on the same directory, so the work tables are
  // emptied before the store is closed.
  ClearWorkTables(db, progress);
  db.Close();
  CountStore(directory, result);
  return result;
}

CaseResult RunWholePipeline(const std::filesystem::path& directory) {
  CaseResult result;
  result.start_kib = CurrentResidentKib();
  SilentProgress progress;
  RunOptions options{directory, {}, {}};
  double processor_start = ProcessorSeconds();
  Stopwatch whole;
  RunReport report = RunPipeline(options, progress);
  result.wall_seconds = whole.Seconds();
  result.processor_seconds = ProcessorSeconds() - processor_start;
  NoteMemory(result);
  // A failed compaction comes back in the report, not as an exception. Throwing here makes the
  // case fail instead of passing on a time for an incomplete run.
  if (!report.compaction_failure.empty())
    throw Error(ErrorKind::kDatabase, "movrel.mdb", report.compaction_failure);
  CountStore(directory, result);
  return result;
}

// The keys must match those in ParseResult, and no value may contain a space, because the parser
// splits on white space.
std::string FormatResult(const CaseResult& r) {
  std::ostringstream out;
  // Nine significant digits for the seconds: 12.3456789012 is written as 12.3456789. The integer
  // fields are not affected.
  out.precision(9);
  out << "stage1=" << r.stage1_seconds << " stage2=" << r.stage2_seconds
      << " wall=" << r.wall_seconds << " cpu=" << r.processor_seconds
      << " start_kib=" << r.start_kib << " peak_kib=" << r.peak_kib
      << " sqlite_kib=" << r.sqlite_peak_kib << " calls=" << r.progress_calls
      << " drawn=" << r.bytes_drawn << " entries=" << r.stored_entries << " domains=" << r.domains;
  return out.str();
}

// The order of the pairs does not matter. Words without "=" and unknown keys are ignored, a
// missing key leaves its field 0, and a value that does not start with a number makes std::stod
// throw.
CaseResult ParseResult(const std::string& line) {
  // Counts pass through double too, which is exact for integers up to 2^53.
  std::map<std::string, double> values;
  std::istringstream in(line);
  std::string pair;
  while (in >> pair) {
    size_t equals = pair.find('=');
    if (equals != std::string::npos)
      values[pair.substr(0, equals)] = std::stod(pair.substr(equals + 1));
  }
  CaseResult r;
  r.stage1_seconds = values["stage1"];
  r.stage2_seconds = values["stage2"];
  r.wall_seconds = values["wall"];
  r.processor_seconds = values["cpu"];
  r.start_kib = int64_t(values["start_kib"]);
  r.peak_kib = int64_t(values["peak_kib"]);
  r.sqlite_peak_kib = int64_t(values["sqlite_kib"]);
  r.progress_calls = int64_t(values["calls"]);
  r.bytes_drawn = int64_t(values["drawn"]);
  r.stored_entries = int64_t(values["entries"]);
  r.domains = int64_t(values["domains"]);
  return r;
}

// The "result " prefix is what RunCaseProcess searches for; change both together.
void PrintResult(const CaseResult& result) {
  std::cout << "result " << FormatResult(result) << std::endl;
}

// The link to the executable is resolved here, in the parent, because inside the shell that popen
// starts it would name the shell. The arguments reach that shell as they stand, so the caller does
// any quoting. Only standard output is captured.
CaseResult RunCaseProcess(const std::string& arguments) {
  // No case resolves names; the name server is set to loopback all the same.
  const std::string command = "MOVREL_NAMESERVER=127.0.0.1:9 '" +
                              std::filesystem::read_symlink("/proc/self/exe").string() + "' " +
                              arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start " + command);
  std::string output;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  // The loop above has read to the end of the output, so the child cannot be stuck on a full pipe
  // here. Any status but 0 discards the output.
  if (pclose(pipe) != 0) throw std::runtime_error("case failed: " + command);
  // The last match is taken, so anything the case printed earlier does no harm; 7 is the length of
  // "result ".
  size_t at = output.rfind("result ");
  if (at == std::string::npos) throw std::runtime_error("case gave no result: " + command);
  return ParseResult(output.substr(at + 7));
}

const char* ProgressKindName(ProgressKind kind) {
  switch (kind) {
    case ProgressKind::kSilent:
      return "silent";
    case ProgressKind::kCounting:
      return "counting";
    case ProgressKind::kTerminal:
      return "terminal";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

int BenchMain(int argc, char** argv, const BenchProgram& program) {
  // Recognised only as the first argument, and handled outside the try block: run_case has to
  // report its own failures.
  if (argc > 1 && std::string(argv[1]) == "--case") return program.run_case(argc, argv);
  try {
    // Looks through all arguments before any is parsed, so --help wins even after a wrong option.
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--help") {
        program.print_usage();
        return 0;
      }
    }
    if (!program.parse_and_run(argc, argv)) {
      program.print_usage();
      return 2;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << program.name << ": " << error.what() << "\n";
    return 1;
  }
}

// Matches against ProgressKindName, so both directions share one spelling. A new kind must also
// join the list below. On false, `kind` is left untouched.
bool ParseProgressKind(const std::string& name, ProgressKind& kind) {
  for (ProgressKind k : {ProgressKind::kSilent, ProgressKind::kCounting, ProgressKind::kTerminal}) {
    if (name == ProgressKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

}  // namespace movrel::bench
