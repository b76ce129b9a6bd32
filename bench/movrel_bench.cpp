// The benchmark of a run's speed and memory. The parent process generates the logs, prepares a
// program directory per case (the log and a fresh movrel.mdb) and starts itself once per case
// with --case, so that every case's peak memory is its own; it then prints the figures as tables.
//
//   movrel_bench [--quick | --full] [--lines N] [--repeat R] [--memory-sizes N,N]
//                [--whole-sizes N,N] [--domains D] [--work-dir DIR] [--keep]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "bench/bench_cases.h"
#include "bench/log_generator.h"
#include "bench/measure.h"
#include "store/schema.h"

namespace movrel::bench {
namespace {

namespace fs = std::filesystem;

// Runs the measurements in a fixed order, because each feeds the next: MeasureIntake's silent runs
// supply one size to MeasureMemory, whose results by size are what MeasureWholeRuns divides by.
// Every figure comes from RunCase in Bench, which sets up a directory, runs one case process on it
// and takes back a CaseResult. Logs are generated once per size and shared by the cases, while
// each case gets its own database. The targets are only printed beside the results; missing one
// does not fail the run.
constexpr double kTargetLinesPerSecond = 500'000;
constexpr double kTargetProgressOverhead = 0.05;
constexpr double kTargetWholeRunRatio = 2.0;

// The defaults are the run without arguments; --quick and --full replace some of them.
struct Options {
  int64_t lines = 1'000'000;
  int repeat = 3;
  std::vector<int64_t> memory_sizes = {100'000, 1'000'000};
  std::vector<int64_t> whole_sizes = {100'000, 1'000'000};
  std::optional<int64_t> domains;  // fixed domain count instead of one per 50 lines
  fs::path work_dir;
  bool keep = false;
};

void PrintUsage() {
  std::cout
      << "usage: movrel_bench [--quick | --full] [--lines N] [--repeat R] [--memory-sizes N,N]\n"
         "                    [--whole-sizes N,N] [--domains D] [--work-dir DIR] [--keep]\n"
         "  default   stages 1 and 2 on 1,000,000 lines, 3 times with each progress display;\n"
         "            memory at 100,000 and 1,000,000 lines; whole runs at 100,000 and 1,000,000\n"
         "  --quick   a short check: 200,000 lines, once; whole run at 200,000\n"
         "  --full    adds the whole run at 3,000,000 stored entries\n"
         "  --domains distinct domains in every log (default: one per 50 lines, 20,000 at "
         "1,000,000)\n"
         "  --work-dir where the temporary program directories go (default: $TMPDIR or /tmp)\n"
         "  --keep    leave the temporary directories in place\n";
}

// Reads the options; false (after printing why) for wrong arguments.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i on to the value, so that the loop's own step then passes it. A missing value throws
    // instead of returning false.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--quick") {
      options.lines = 200'000;
      options.repeat = 1;
      options.memory_sizes = {20'000, 200'000};
      options.whole_sizes = {200'000};
    } else if (arg == "--full") {
      options.whole_sizes = {100'000, 1'000'000, 3'000'000};
    } else if (arg == "--lines") {
      options.lines = std::stoll(value());
    } else if (arg == "--repeat") {
      // At least one run is needed, because Best dereferences the smallest element of its list.
      options.repeat = std::max(1, std::stoi(value()));
    } else if (arg == "--memory-sizes") {
      options.memory_sizes = ParseSizes(value());
    } else if (arg == "--whole-sizes") {
      // An empty value gives an empty list, and MeasureWholeRuns then does nothing.
      options.whole_sizes = ParseSizes(value());
    } else if (arg == "--domains") {
      options.domains = std::stoll(value());
    } else if (arg == "--work-dir") {
      options.work_dir = value();
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      std::cerr << "movrel_bench: unknown argument " << arg << "\n";
      return false;
    }
  }
  return true;
}

// ---- the case process ----------------------------------------------------------------------

// `--case intake|whole [--progress KIND] --dir DIR`: runs one case and prints its result line.
int RunCase(int argc, char** argv) {
  std::string what, progress_name = "silent";
  fs::path dir;
  // Takes the arguments as pairs of name and value; names it does not know are passed over.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--case") what = argv[i + 1];
    if (arg == "--progress") progress_name = argv[i + 1];
    if (arg == "--dir") dir = argv[i + 1];
  }
  ProgressKind kind;
  // Exit code 2 means wrong arguments, 1 a case that failed while running.
  if (dir.empty() || !ParseProgressKind(progress_name, kind)) return 2;
  try {
    // Any name but "whole" runs the intake stages, and the progress kind matters only to those.
    PrintResult(what == "whole" ? RunWholePipeline(dir) : RunIntakeStages(dir, kind));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "case failed: " << error.what() << "\n";
    return 1;
  }
}

// ---- the parent ------------------------------------------------------------------------------

class Bench {
 public:
  // Keeps a reference to the options, so they must outlive the Bench. The work directory is
  // created here, before anything is printed.
  explicit Bench(const Options& options)
      : options_(options), root_(MakeWorkDirectory(options.work_dir, "movrel-bench")) {}
  ~Bench() {
    // Removes the generated logs along with any case directories still there.
    if (!options_.keep) fs::remove_all(root_);
  }

  void Run() {
    PrintMachine();
    auto intake = MeasureIntake();
    auto memory = MeasureMemory(intake);
    MeasureWholeRuns(memory);
  }

 private:
  using IntakeRuns = std::map<ProgressKind, std::vector<CaseResult>>;

  void PrintMachine() const {
    std::printf("movrel_bench: %s build, %u processors, %s\n", MOVREL_BENCH_BUILD_TYPE,
                std::thread::hardware_concurrency(), CpuModel().c_str());
    std::printf("work directory: %s\n", root_.c_str());
  }

  static std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
      // Skips the colon and the blank after it, leaving the bare model name of the first processor
      // listed.
      if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
  }

  LogShape ShapeFor(int64_t lines) const {
    LogShape shape = DefaultShape(lines);
    // A fixed domain count applies to logs of every size, so a longer log then brings more lines
    // per host instead of more hosts.
    if (options_.domains) {
      shape.domains = *options_.domains;
      shape.hosts = 3 * shape.domains;
    }
    return shape;
  }

  // The log of `lines` lines, generated the first time it is asked for.
  const fs::path& Log(int64_t lines) {
    // One log per line count is enough, since the domain option stays the same for the whole run.
    // The returned reference stays valid when more logs are added, because a std::map does not
    // move its elements.
    auto found = logs_.find(lines);
    if (found != logs_.end()) return found->second;
    fs::path path = root_ / ("log-" + std::to_string(lines) + ".log");
    LogShape shape = ShapeFor(lines);
    Stopwatch watch;
    WriteBenchLog(path, shape);
    std::printf("generated %s lines (%s hosts, %s domains, %.0f MB) in %.1f s\n",
                Grouped(lines).c_str(), Grouped(shape.hosts).c_str(),
                Grouped(shape.domains).c_str(), double(fs::file_size(path)) / 1e6, watch.Seconds());
    std::fflush(stdout);
    return logs_.emplace(lines, path).first->second;
  }

  // A fresh program directory: the log (linked, as it is only read) and an empty database.
  fs::path PrepareDirectory(int64_t lines) {
    // The counter only rises, so a directory name is not used twice, even when --keep leaves the
    // earlier ones in place.
    fs::path dir = root_ / ("case-" + std::to_string(++cases_));
    fs::create_directory(dir);
    std::error_code ec;
    // Linking saves copying a large log for each case, and removing the case directory later drops
    // only the link. Where the file system refuses a hard link, the error code is set instead of
    // an exception thrown, and the log is copied.
    fs::create_hard_link(Log(lines), dir / "access.log", ec);
    if (ec) fs::copy_file(Log(lines), dir / "access.log");
    CreateDatabaseFile(dir / kDatabaseFileName);
    return dir;
  }

  CaseResult RunCase(const std::string& what, ProgressKind kind, int64_t lines) {
    fs::path dir = PrepareDirectory(lines);
    CaseResult result = RunCaseProcess("--case " + what + " --progress " + ProgressKindName(kind) +
                                       " --dir '" + dir.string() + "'");
    // Removed at once, so that the databases of many cases do not pile up on the disk.
    if (!options_.keep) fs::remove_all(dir);
    return result;
  }

  // a, b: stages 1 and 2 with each progress display, interleaved so drift hits all alike.
  IntakeRuns MeasureIntake() {
    IntakeRuns runs;
    // Generates the log before the first case; otherwise PrepareDirectory would do so in the
    // middle of the first round.
    Log(options_.lines);
    for (int r = 0; r < options_.repeat; ++r) {
      // With three repeats this gives nine processes in the order silent, counting, terminal,
      // silent and so on, rather than three of one kind in a row.
      for (ProgressKind kind :
           {ProgressKind::kSilent, ProgressKind::kCounting, ProgressKind::kTerminal}) {
        runs[kind].push_back(RunCase("intake", kind, options_.lines));
      }
    }
    PrintIntake(runs);
    return runs;
  }

  void PrintIntake(IntakeRuns& runs) const {
    std::printf(
        "\nStages 1 and 2 on %s lines (best of %d; target >= %s lines/s, progress < %.0f %%)\n",
        Grouped(options_.lines).c_str(), options_.repeat,
        Grouped(int64_t(kTargetLinesPerSecond)).c_str(), kTargetProgressOverhead * 100);
    std::printf("%-9s %9s %9s %9s %9s %11s %9s %11s %9s\n", "progress", "stage 1", "stage 2",
                "total", "cpu", "lines/s", "overhead", "calls", "drawn");
    // The silent display is the baseline, so its own row shows an overhead of 0.0 %. If the best
    // silent run takes 2.00 s and the best terminal run 2.08 s, the terminal row shows 4.0 %,
    // within the 5 % target. Noise can make the figure negative.
    const CaseResult silent = Best(runs[ProgressKind::kSilent]);
    for (ProgressKind kind :
         {ProgressKind::kSilent, ProgressKind::kCounting, ProgressKind::kTerminal}) {
      const CaseResult best = Best(runs[kind]);
      std::printf("%-9s %8.2fs %8.2fs %8.2fs %8.2fs %11s %8.1f%% %11s %8sB\n",
                  ProgressKindName(kind), best.stage1_seconds, best.stage2_seconds,
                  best.wall_seconds, best.processor_seconds,
                  Grouped(int64_t(double(options_.lines) / best.wall_seconds)).c_str(),
                  100 * (best.wall_seconds / silent.wall_seconds - 1),
                  Grouped(best.progress_calls).c_str(), Grouped(best.bytes_drawn).c_str());
    }
    std::printf("all runs (total s):");
    // Lists each run, not just the best, so that the spread between repeats can be seen.
    for (auto& [kind, list] : runs) {
      std::printf("  %s", ProgressKindName(kind));
      for (const CaseResult& r : list) std::printf(" %.2f", r.wall_seconds);
    }
    std::printf("\nstored entries after stage 2: %s\n", Grouped(silent.stored_entries).c_str());
    std::fflush(stdout);
  }

  // The fastest run by wall time stands for its list, and its other figures come from that same
  // run, so a row never mixes runs. The list must not be empty.
  static CaseResult Best(const std::vector<CaseResult>& list) {
    return *std::min_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.wall_seconds < b.wall_seconds;
    });
  }

  // c: peak memory of stages 1 and 2 by log size; the silent runs above count for their size.
  std::map<int64_t, CaseResult> MeasureMemory(IntakeRuns& intake) {
    std::map<int64_t, CaseResult> by_size;
    // Saves a case: with the default options 1,000,000 lines are already measured here, and only
    // 100,000 are still to run.
    by_size[options_.lines] = Best(intake[ProgressKind::kSilent]);
    for (int64_t lines : options_.memory_sizes) {
      // The lookup also skips a size that was given twice.
      if (!by_size.count(lines)) by_size[lines] = RunCase("intake", ProgressKind::kSilent, lines);
    }
    std::printf(
        "\nPeak memory of stages 1 and 2 (streaming: the peak should not grow with the log)\n");
    std::printf("%12s %12s %12s %12s %10s %12s\n", "lines", "start KiB", "peak KiB", "SQLite KiB",
                "total s", "lines/s");
    // The map is ordered by size, so the rows go from the shortest log to the longest, whatever
    // the order of the option.
    for (auto& [lines, r] : by_size) {
      std::printf("%12s %12s %12s %12s %9.2fs %12s\n", Grouped(lines).c_str(),
                  Grouped(r.start_kib).c_str(), Grouped(r.peak_kib).c_str(),
                  Grouped(r.sqlite_peak_kib).c_str(), r.wall_seconds,
                  Grouped(int64_t(double(lines) / r.wall_seconds)).c_str());
    }
    std::fflush(stdout);
    return by_size;
  }

  // d: whole runs, with the ratio to stages 1 and 2 alone where those were measured.
  void MeasureWholeRuns(std::map<int64_t, CaseResult>& intake_by_size) {
    if (options_.whole_sizes.empty()) return;
    std::printf(
        "\nWhole runs: seven stages, clearing, compaction; no resolution (target: about %.0fx"
        " stages 1 and 2 or less)\n",
        kTargetWholeRunRatio);
    std::printf("%12s %9s %10s %10s %12s %12s\n", "entries", "domains", "run", "cpu", "peak KiB",
                "x stages 1+2");
    for (int64_t lines : options_.whole_sizes) {
      CaseResult r = RunCase("whole", ProgressKind::kSilent, lines);
      // Looks up the requested line count, not the stored entries shown in the first column. With
      // --full, 3,000,000 lines have no intake figure unless --lines or --memory-sizes asks for
      // them, and the ratio is then "-"; 9.0 s against 5.0 s would print 1.80x.
      auto intake = intake_by_size.find(lines);
      std::string ratio = intake == intake_by_size.end()
                              ? "-"
                              : Fixed(r.wall_seconds / intake->second.wall_seconds, 2) + "x";
      std::printf("%12s %9s %9.2fs %9.2fs %12s %12s\n", Grouped(r.stored_entries).c_str(),
                  Grouped(r.domains).c_str(), r.wall_seconds, r.processor_seconds,
                  Grouped(r.peak_kib).c_str(), ratio.c_str());
      // Whole runs can take long, so each row is shown as soon as it is known.
      std::fflush(stdout);
    }
  }

  const Options& options_;
  fs::path root_;
  // Keyed by line count; the paths point into root_ and stay in use until the Bench is destroyed.
  std::map<int64_t, fs::path> logs_;
  int cases_ = 0;
};

}  // namespace
}  // namespace movrel::bench

int main(int argc, char** argv) {
  using namespace movrel::bench;
  // Hands BenchMain the two roles of the program: RunCase for a case process and the lambda for
  // the parent, which returns false when ParseOptions rejects an argument.
  return BenchMain(argc, argv, {"movrel_bench", RunCase, PrintUsage, [](int argc, char** argv) {
                                  Options options;
                                  if (!ParseOptions(argc, argv, options)) return false;
                                  // The temporary Bench is destroyed at the end of this statement,
                                  // so its directory is cleared while the options it refers to
                                  // still exist.
                                  Bench(options).Run();
                                  return true;
                                }});
}
