// Whole runs over a log of addresses whose names are all in nametmp already, with the host names
// option and without it: with nothing to look up, the option should cost little more than
// reading the cache. Each run is a process of its own (this program again, with --case), on a
// fresh copy of one prepared program directory, so that its peak memory is its own; the two
// kinds take turns. The name server is 127.0.0.1:9, where nothing listens: a run that asked it
// anything would report failed lookups, and the benchmark stops.
//
//   cached_names_bench [ADDRESSES [LINES [REPEATS [DOMAINS]]]]   (default 50000 1000000 3 20000)
// CACHED_NAMES_BENCH_STAGES=1 prints each run's stage times (on the clock and of the driving
// thread); CACHED_NAMES_BENCH_KEEP=1 keeps the
// prepared directory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/progress.h"
#include "bench/measure.h"
#include "files/text_file.h"
#include "run/run_pipeline.h"
#include "store/database.h"
#include "store/schema.h"

namespace movrel::bench {
namespace {

namespace fs = std::filesystem;

constexpr char kDeadNameServer[] = "127.0.0.1:9";
constexpr double kTargetRatio = 1.3;

// The benchmarking range 198.18.0.0/15, no octet 0.
std::string Address(int64_t i) {
  return "198." + std::to_string(18 + i / (int64_t{254} * 254)) + "." + std::to_string(1 + i / 254 % 254) +
         "." + std::to_string(1 + i % 254);
}

int64_t domains = 20'000;

// Names of `domains` sites, a few hosts each or many, in letter case as servers give them.
std::string Name(int64_t i) {
  return "Host" + std::to_string(i) + ".Site" + std::to_string(i % domains) + ".co.jp";
}

// `lines` distinct entries, one second apart, their addresses in a scattered order.
void WriteLog(const fs::path& path, int64_t addresses, int64_t lines) {
  FileWriter log(path);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string line;
  for (int64_t i = 0; i < lines; ++i) {
    int64_t t = i;
    char time[64];
    std::snprintf(time, sizeof time, "%02lld/%s/2001:%02lld:%02lld:%02lld +0900",
                  static_cast<long long>(1 + t / 86400 % 28), kMonths[t / (int64_t{86400} * 28) % 12],
                  static_cast<long long>(t / 3600 % 24), static_cast<long long>(t / 60 % 60),
                  static_cast<long long>(t % 60));
    line = Address(i * 7919 % addresses) + " - - [" + time + "] \"GET /page" +
           std::to_string(i % 500) + ".html HTTP/1.1\" 200 " + std::to_string(1000 + i % 9000) +
           " \"-\" \"Mozilla/5.0 (bench)\"\n";
    log.Write(line);
  }
  log.Close();
}

// A program directory: the log, and a store whose nametmp holds every address's name.
fs::path Prepare(const fs::path& root, int64_t addresses, int64_t lines) {
  fs::path dir = root / "prepared";
  fs::create_directory(dir);
  WriteLog(dir / kLogFileName, addresses, lines);
  CreateDatabaseFile(dir / kDatabaseFileName);
  Database db = Database::Open(dir / kDatabaseFileName);
  {
    Transaction transaction(db);
    RowAppender rows(db, "nametmp", {"ip", "host"});
    for (int64_t i = 0; i < addresses; ++i) {
      rows.Set(0, std::string_view(Address(i)));
      rows.Set(1, std::string_view(Name(i)));
      rows.Store();
    }
    transaction.Commit();
  }
  db.Close();
  return dir;
}

struct Measured {
  double seconds = 0;
  int64_t peak_kib = 0;
};

// One run in a child process on a fresh copy of `prepared`.
Measured RunOnce(const fs::path& root, const fs::path& prepared, bool resolve) {
  fs::path dir = root / (resolve ? "run-resolve" : "run-plain");
  fs::remove_all(dir);
  fs::create_directory(dir);
  fs::create_hard_link(prepared / kLogFileName, dir / kLogFileName);
  fs::copy_file(prepared / kDatabaseFileName, dir / kDatabaseFileName);
  std::fflush(nullptr);
  Stopwatch watch;
  pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "cached_names_bench", "--case", resolve ? "resolve" : "plain",
          dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw Error(ErrorKind::kInput, "cached_names_bench", "a measured run failed");
  }
  Measured measured{watch.Seconds(), usage.ru_maxrss};
  fs::remove_all(dir);
  return measured;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Notes when each step of the step bar begins, on the clock and in the driving thread's
// processor time, which the machine's other work disturbs far less.
class StepClock : public SilentProgress {
 public:
  void SetStepValue(int64_t value) override {
    if (value <= 0) return;
    starts_.resize(static_cast<size_t>(value), watch_.Seconds());
    thread_starts_.resize(static_cast<size_t>(value), ThreadSeconds());
  }
  void SetStatus(std::string_view text) override {
    if (first_entry_ == 0 && starts_.size() == 1 && text.starts_with("ログを読み込み中(")) {
      first_entry_ = watch_.Seconds();
    }
  }
  // "1 0.52/0.40  2 0.31/0.30 ...": each stage's seconds on the clock and the driving thread's,
  // the last up to now.
  std::string Figures() const {
    const double end = watch_.Seconds(), thread_end = ThreadSeconds();
    std::string text;
    for (size_t i = 0; i < starts_.size(); ++i) {
      const bool last = i + 1 == starts_.size();
      double next = last ? end : starts_[i + 1];
      double thread_next = last ? thread_end : thread_starts_[i + 1];
      text += (i ? "  " : "") + std::to_string(i + 1) + " " + Fixed(next - starts_[i], 2) + "/" +
              Fixed(thread_next - thread_starts_[i], 2);
      if (i == 0 && first_entry_ > 0) text += " (first entry " + Fixed(first_entry_ - starts_[0], 2) + ")";
    }
    return text;
  }

 private:
  Stopwatch watch_;
  std::vector<double> starts_, thread_starts_;
  double first_entry_ = 0;  // when stage 1 showed its first entry
};

// The child: one whole run, as movrel-cli makes it.
int RunCase(bool resolve, const fs::path& dir) {
  StepClock progress;
  RunOptions options;
  options.directory = dir;
  if (resolve) options.resolve_host_names = [] { return true; };
  options.name_server = kDeadNameServer;
  RunReport report = RunPipeline(options, progress);
  if (std::getenv("CACHED_NAMES_BENCH_STAGES")) {
    std::fprintf(stderr,
                 "    %s stages (s on the clock/of the driving thread, the last with clearing and "
                 "compaction): %s\n",
                 resolve ? "with" : "without", progress.Figures().c_str());
  }
  if (report.unresolved_addresses != 0 || report.name_server_silent) {
    std::cerr << "cached_names_bench: a run asked the name server\n";
    return 1;
  }
  if (resolve && report.listed_domains == 0) {
    std::cerr << "cached_names_bench: the names were not used\n";
    return 1;
  }
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--case") {
    return RunCase(std::string(argv[2]) == "resolve", argv[3]);
  }
  const int64_t addresses = argc > 1 ? std::atoll(argv[1]) : 50'000;
  const int64_t lines = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  domains = argc > 4 ? std::atoll(argv[4]) : 20'000;
  if (addresses < 1 || addresses > int64_t{254} * 254 * 2 || lines < addresses || repeats < 1 ||
      domains < 1 || argc > 5) {
    std::cerr << "usage: cached_names_bench [ADDRESSES [LINES [REPEATS [DOMAINS]]]]\n";
    return 2;
  }
  const fs::path root = MakeWorkDirectory({}, "movrel-cached-names-bench");
  Stopwatch preparing;
  const fs::path prepared = Prepare(root, addresses, lines);
  std::printf("whole runs over %s lines of %s addresses, every name in nametmp, %s domains "
              "(%.1f s to prepare)\n",
              Grouped(lines).c_str(), Grouped(addresses).c_str(),
              Grouped(std::min(domains, addresses)).c_str(), preparing.Seconds());
  std::vector<double> plain, resolve;
  int64_t plain_peak = 0, resolve_peak = 0;
  for (int r = 0; r < repeats; ++r) {
    Measured p = RunOnce(root, prepared, false);
    Measured n = RunOnce(root, prepared, true);
    plain.push_back(p.seconds);
    resolve.push_back(n.seconds);
    plain_peak = std::max(plain_peak, p.peak_kib);
    resolve_peak = std::max(resolve_peak, n.peak_kib);
    std::printf("  run %d: without --resolve %6.2f s %6.1f MiB, with %6.2f s %6.1f MiB\n", r + 1,
                p.seconds, static_cast<double>(p.peak_kib) / 1024, n.seconds,
                static_cast<double>(n.peak_kib) / 1024);
    std::fflush(stdout);
  }
  if (std::getenv("CACHED_NAMES_BENCH_KEEP")) {
    std::printf("kept %s\n", prepared.c_str());
  } else {
    fs::remove_all(root);
  }
  const double ratio = Median(resolve) / Median(plain);
  std::printf("median: without %.2f s, with --resolve %.2f s: %.2fx (target <= %.1fx); peak %.1f "
              "and %.1f MiB\n",
              Median(plain), Median(resolve), ratio, kTargetRatio,
              static_cast<double>(plain_peak) / 1024, static_cast<double>(resolve_peak) / 1024);
  return 0;
}

}  // namespace
}  // namespace movrel::bench

int main(int argc, char** argv) {
  try {
    return movrel::bench::Main(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "cached_names_bench: " << failure.what() << '\n';
    return 1;
  }
}
