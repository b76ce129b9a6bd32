// The benchmark of a run against a long history. For each store size it builds a store of that
// many entries from a generated log (a whole run), then measures in processes of their own, so
// that each peak memory is its own:
//  - stages 3 to 6 over the store as it stands (no new entries),
//  - a whole run over a new log of --new-lines lines that continues the history, on a copy of
//    the store each time.
// Every log has the same --hosts distinct hosts (three per domain).
//
//   movrel_history_bench [--sizes N,N] [--hosts H] [--new-lines L] [--repeat R]
//                        [--work-dir DIR] [--keep]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/log_generator.h"
#include "bench/measure.h"
#include "store/schema.h"

namespace movrel::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
  std::vector<int64_t> sizes = {1'000'000, 10'000'000};
  int64_t hosts = 2'000;
  int64_t new_lines = 100'000;
  int repeat = 3;
  fs::path work_dir;
  bool keep = false;
};

void PrintUsage() {
  std::cout
      << "usage: movrel_history_bench [--sizes N,N] [--hosts H] [--new-lines L] [--repeat R]\n"
         "                            [--work-dir DIR] [--keep]\n"
         "  defaults: stores of 1,000,000 and 10,000,000 entries, 2,000 hosts, a new log\n"
         "  of 100,000 lines, 3 repeats (medians are shown)\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--sizes") {
      options.sizes = ParseSizes(value());
    } else if (arg == "--hosts") {
      options.hosts = std::max<int64_t>(3, std::stoll(value()));
    } else if (arg == "--new-lines") {
      options.new_lines = std::stoll(value());
    } else if (arg == "--repeat") {
      options.repeat = std::max(1, std::stoi(value()));
    } else if (arg == "--work-dir") {
      options.work_dir = value();
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      std::cerr << "movrel_history_bench: unknown argument " << arg << "\n";
      return false;
    }
  }
  return true;
}

// `--case domains|whole --dir DIR`: runs one case and prints its result line.
int RunCase(int argc, char** argv) {
  std::string what;
  fs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--case") what = argv[i + 1];
    if (arg == "--dir") dir = argv[i + 1];
  }
  if (dir.empty()) return 2;
  try {
    PrintResult(what == "domains" ? RunDomainStages(dir) : RunWholePipeline(dir));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "case failed: " << error.what() << "\n";
    return 1;
  }
}

CaseResult Median(std::vector<CaseResult> list) {
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.wall_seconds < b.wall_seconds; });
  return list[list.size() / 2];
}

int64_t MaxPeak(const std::vector<CaseResult>& list) {
  int64_t peak = 0;
  for (const CaseResult& r : list) peak = std::max(peak, r.peak_kib);
  return peak;
}

class HistoryBench {
 public:
  explicit HistoryBench(const Options& options)
      : options_(options), root_(MakeWorkDirectory(options.work_dir, "movrel-history")) {}
  ~HistoryBench() {
    if (!options_.keep) fs::remove_all(root_);
  }

  void Run() {
    std::printf("movrel_history_bench: %s build, %s hosts, new log of %s lines, %d repeats\n",
                MOVREL_BENCH_BUILD_TYPE, Grouped(options_.hosts).c_str(),
                Grouped(options_.new_lines).c_str(), options_.repeat);
    std::printf("work directory: %s\n\n", root_.c_str());
    std::printf("%12s %10s %12s %12s %12s %12s %12s\n", "stored", "first run", "stages 3-6",
                "peak KiB", "+new log run", "peak KiB", "all 3-6 runs");
    std::fflush(stdout);
    for (int64_t size : options_.sizes) MeasureSize(size);
  }

 private:
  LogShape Shape(int64_t lines, uint64_t seed, int64_t start_seconds) const {
    LogShape shape;
    shape.lines = lines;
    shape.hosts = options_.hosts;
    shape.domains = std::max<int64_t>(1, options_.hosts / 3);
    shape.seed = seed;
    shape.start_seconds = start_seconds;
    return shape;
  }

  void MeasureSize(int64_t size) {
    const fs::path store_dir = root_ / ("store-" + std::to_string(size));
    fs::create_directory(store_dir);
    const LogShape history = Shape(size, 1, LogShape().start_seconds);
    WriteBenchLog(store_dir / "access.log", history);
    CreateDatabaseFile(store_dir / kDatabaseFileName);
    const CaseResult first = RunCase("whole", store_dir);
    fs::remove(store_dir / "access.log");

    std::vector<CaseResult> domain_runs;
    domain_runs.reserve(options_.repeat);
    for (int r = 0; r < options_.repeat; ++r) domain_runs.push_back(RunCase("domains", store_dir));

    // The new log starts after the history's last entry, so that all of it is new.
    const fs::path new_log = root_ / "new.log";
    WriteBenchLog(new_log, Shape(options_.new_lines, 2, history.start_seconds + 3 * size + 60));
    std::vector<CaseResult> new_runs;
    for (int r = 0; r < options_.repeat; ++r) {
      const fs::path dir = root_ / "run";
      fs::remove_all(dir);
      fs::create_directory(dir);
      fs::copy_file(store_dir / kDatabaseFileName, dir / kDatabaseFileName);
      fs::copy_file(new_log, dir / "access.log");
      new_runs.push_back(RunCase("whole", dir));
      fs::remove_all(dir);
    }
    if (!options_.keep) fs::remove_all(store_dir);

    const CaseResult stages = Median(domain_runs), run = Median(new_runs);
    std::string all;
    for (const CaseResult& r : domain_runs) all += " " + Fixed(r.wall_seconds, 3);
    std::printf("%12s %9.2fs %11.3fs %12s %11.2fs %12s %s\n", Grouped(first.stored_entries).c_str(),
                first.wall_seconds, stages.wall_seconds, Grouped(MaxPeak(domain_runs)).c_str(),
                run.wall_seconds, Grouped(MaxPeak(new_runs)).c_str(), all.c_str());
    std::fflush(stdout);
  }

  static CaseResult RunCase(const std::string& what, const fs::path& dir) {
    return RunCaseProcess("--case " + what + " --dir '" + dir.string() + "'");
  }

  const Options& options_;
  fs::path root_;
};

}  // namespace
}  // namespace movrel::bench

int main(int argc, char** argv) {
  using namespace movrel::bench;
  return BenchMain(argc, argv,
                   {"movrel_history_bench", RunCase, PrintUsage, [](int argc, char** argv) {
                      Options options;
                      if (!ParseOptions(argc, argv, options)) return false;
                      HistoryBench(options).Run();
                      return true;
                    }});
}
