// The real movrel-cli, interrupted and starved: killed at many moments of a run, and run with
// files that cannot grow past a limit. Whatever happens, the store keeps every entry it held,
// the page is the old one or the new one whole, and the next run ends as if nothing had happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "store/schema.h"
#include "testing/stage_fixture.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// Log lines `first` to `end` - 1: distinct entries from some 4,000 hosts under 1,500 domains.
// Without a time zone, so that each access.csv record is longer than its access.tmp line.
std::string MakeLog(int first, int end) {
  std::string log;
  char line[256];
  for (int i = first; i < end; ++i) {
    const int day = 1 + i / 86400 % 28, hour = i / 3600 % 24, minute = i / 60 % 60;
    std::snprintf(line, sizeof line,
                  "h%d.site%d.example - - [%02d/Mar/2024:%02d:%02d:%02d] \"GET /p%d "
                  "HTTP/1.1\" 200 %d \"-\" \"Agent/%d\"\r\n",
                  i % 3989, i % 1499, day, hour, minute, i % 60, i % 50, i % 9000, i % 7);
    log += line;
  }
  return log;
}

// Starts movrel-cli on `dir`, its stderr into `err` (or nowhere), each file it writes limited to
// `file_size_limit` bytes when given (a write past it fails with EFBIG, as on a full disk), with
// the host names option when `resolve`.
pid_t StartCli(const std::filesystem::path& dir, const std::string& err,
               std::optional<rlim_t> file_size_limit = std::nullopt, bool resolve = false) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int out = ::open("/dev/null", O_WRONLY);
  int error = err.empty() ? out : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(error, STDERR_FILENO);
  if (file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*file_size_limit, *file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::setenv("MOVREL_NAMESERVER", "127.0.0.1:9", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  ::execl(MOVREL_CLI_PATH, "movrel-cli", "--dir", dir.c_str(), resolve ? "--resolve" : nullptr,
          static_cast<char*>(nullptr));
  ::_exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

int RunCli(const std::filesystem::path& dir, const std::string& err = "",
           std::optional<rlim_t> file_size_limit = std::nullopt, bool resolve = false) {
  return WaitFor(StartCli(dir, err, file_size_limit, resolve));
}

// What a run leaves that matters: the store's entries, the registry and the page.
struct Outcome {
  std::vector<std::string> entries, registry;
  std::string page;
  std::string integrity;
  bool operator==(const Outcome& other) const {
    return entries == other.entries && registry == other.registry && page == other.page;
  }
};

Outcome Read(const std::filesystem::path& dir) {
  Outcome outcome;
  Database db = Database::Open(dir / kDatabaseFileName);  // rolls a hot journal back
  outcome.integrity = QueryRows(db, "PRAGMA integrity_check").at(0);
  outcome.entries = QueryRows(db, "select * from accesslog order by 1, 2, 3, 4, 5, 6, 7, 8, 9");
  outcome.registry = QueryRows(db, "select * from domain order by domain");
  std::error_code ec;
  if (std::filesystem::exists(dir / "access.html", ec))
    outcome.page = ReadFile(dir / "access.html");
  return outcome;
}

const std::vector<std::string> kRunFiles = {"access.csv", "access.html", "access.log",
                                            "movrel.mdb"};

// A program directory after one run over `first_log`, with `next_log` waiting for the run under
// test. `leftover_rows` of an interrupted run's work table make that run's end compact the
// database.
class FaultTest : public ::testing::Test {
 protected:
  void Prepare(const std::string& first_log, const std::string& next_log, int leftover_rows) {
    before_.emplace();
    reference_.emplace();
    CreateDatabaseFile(*before_ / kDatabaseFileName);
    if (std::getenv("MOVREL_FAULT_WAL")) {
      Database::Open(*before_ / kDatabaseFileName).Execute("PRAGMA journal_mode=WAL");
    }
    WriteFile(*before_ / "access.log", first_log);
    ASSERT_EQ(RunCli(before_->path()), 0);
    if (leftover_rows > 0) {
      Database db = Database::Open(*before_ / kDatabaseFileName);
      AddLeftOverWorkRows(db, leftover_rows);
    }
    WriteFile(*before_ / "access.log", next_log);
    old_ = Read(before_->path());
    Copy(before_->path(), reference_->path());
    ASSERT_EQ(TimedRun(reference_->path()), 0);
    new_ = Read(reference_->path());
    // The shorter of two runs is the run's length: other work on the machine may slow one.
    TempDir timed;
    Copy(before_->path(), timed.path());
    ASSERT_EQ(TimedRun(timed.path()), 0);
    ASSERT_NE(new_.entries.size(), old_.entries.size());
    ASSERT_NE(new_.page, old_.page);
  }

  int TimedRun(const std::filesystem::path& dir) {
    const auto start = std::chrono::steady_clock::now();
    const int exit_code = RunCli(dir);
    run_time_ = std::min(run_time_, std::chrono::steady_clock::now() - start);
    return exit_code;
  }

  static void Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  }

  // The store holds every entry it held, the page is old or new and whole.
  void ExpectNothingLost(const std::filesystem::path& dir, const std::string& what) {
    Outcome now = Read(dir);
    EXPECT_EQ(now.integrity, "ok") << what;
    EXPECT_TRUE(std::includes(now.entries.begin(), now.entries.end(), old_.entries.begin(),
                              old_.entries.end()))
        << what << ": entries lost";
    EXPECT_TRUE(now.page == old_.page || now.page == new_.page) << what << ": page torn";
  }

  // The next run, never interrupted, ends exactly as a run that never met the fault.
  void ExpectTheNextRunCompletes(const std::filesystem::path& dir, const std::string& what) {
    TempDir err;
    EXPECT_EQ(RunCli(dir, (err / "err").string()), 0) << what << ": " << ReadFile(err / "err");
    EXPECT_TRUE(Read(dir) == new_) << what << ": the next run differs";
    EXPECT_EQ(Files(dir), kRunFiles) << what;
    Database db = Database::Open(dir / kDatabaseFileName);
    EXPECT_EQ(QueryRows(db, "PRAGMA journal_mode").at(0),
              std::getenv("MOVREL_FAULT_WAL") ? "wal" : "delete")
        << what;
  }

  std::optional<TempDir> before_, reference_;
  Outcome old_, new_;
  std::chrono::steady_clock::duration run_time_ = std::chrono::hours(1);
};

// MOVREL_KILL_POINTS sets how many moments are tried (default 8, spread over the whole run).
// MOVREL_FAULT_WAL=1 runs this test and the next on a store its owner has set to WAL.
TEST_F(FaultTest, KilledAtAnyMomentTheStoreAndPageSurviveAndTheNextRunCompletes) {
  Prepare(MakeLog(0, 12000), MakeLog(0, 20000), 6000);
  const char* points_env = std::getenv("MOVREL_KILL_POINTS");
  const int points = points_env ? std::max(1, std::atoi(points_env)) : 8;
  int killed = 0;
  std::map<std::string, int> left_behind;  // what the killed runs left, to show where they were
  for (int k = 0; k < points; ++k) {
    // From the very start to a little past the uninterrupted run's length.
    const auto delay = run_time_ * 11 / 10 * k / points;
    TempDir dir;
    Copy(before_->path(), dir.path());
    pid_t pid = StartCli(dir.path(), "");
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    if (WaitFor(pid) == -SIGKILL) {
      ++killed;
      for (const auto& name : Files(dir.path())) ++left_behind[name];
    }
    const std::string what =
        "killed after " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
        " ms";
    ExpectNothingLost(dir.path(), what);
    ExpectTheNextRunCompletes(dir.path(), what);
  }
  std::printf("%d kill points, %d killed mid-run; the uninterrupted run takes %lld ms\n", points,
              killed,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(run_time_).count()));
  for (const auto& [name, count] : left_behind) std::printf("  %s: %d\n", name.c_str(), count);
  EXPECT_GT(killed, points / 2);
}

// Each file in turn cannot grow past a limit, as on a full disk: the run fails naming the file
// and the cause, and leaves the store, the page and the directory as they were. With the host
// names option on or off (the log's hosts are names, so the option looks nothing up) the
// records are the first thing written.
TEST_F(FaultTest, AFileThatCannotGrowFailsTheRunAndLosesNothing) {
  const std::string log = MakeLog(0, 20000);
  const struct {
    const char* file;
    std::string first_log, next_log;
    rlim_t limit;
    bool resolve;
    const char* message;
  } kCases[] = {
      // The log grew, so the new records are added to access.csv itself, which is cut back to
      // its old length.
      {"access.csv, resolving", MakeLog(0, 2000), log, log.size() / 2, true,
       "movrel-cli: {dir}/access.csv: cannot write: File too large\n"},
      // The records are longer than the log's lines.
      {"access.csv", MakeLog(0, 2000), log, log.size(), true,
       "movrel-cli: {dir}/access.csv: cannot write: File too large\n"},
      {"access.csv, streamed", MakeLog(0, 2000), log, log.size() / 2, false,
       "movrel-cli: {dir}/access.csv: cannot write: File too large\n"},
      // A large store and a small new log: the store cannot grow.
      {"movrel.mdb", log, MakeLog(20000, 22000), 1 << 20, false,
       "movrel-cli: {dir}/movrel.mdb: disk I/O error (in: "},
  };
  for (const auto& c : kCases) {
    Prepare(c.first_log, c.next_log, 0);
    TempDir dir, err;
    Copy(before_->path(), dir.path());
    EXPECT_EQ(RunCli(dir.path(), (err / "err").string(), c.limit, c.resolve), 1) << c.file;
    const std::string message = ReadFile(err / "err");
    std::string expected = c.message;
    expected.replace(expected.find("{dir}"), 5, dir.path().string());
    EXPECT_EQ(message.substr(0, expected.size()), expected) << c.file;
    // One line that names the statement by its beginning, not kilobytes of placeholders.
    EXPECT_LT(message.size(), 300u + dir.path().string().size()) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    // No work file. After a write failed inside a commit SQLite may leave its journal: the
    // database's own record for undoing the commit, played back at the next open.
    std::vector<std::string> files = Files(dir.path());
    std::erase(files, "movrel.mdb-journal");
    EXPECT_EQ(files, kRunFiles) << c.file;
    ExpectNothingLost(dir.path(), c.file);
    EXPECT_EQ(Read(dir.path()).page, old_.page) << c.file;
    if (std::string_view(c.file).starts_with("access.csv")) {
      EXPECT_EQ(ReadFile(dir / "access.csv"), ReadFile(before_->path() / "access.csv")) << c.file;
    }
    EXPECT_EQ(Files(dir.path()), kRunFiles) << c.file;
    ExpectTheNextRunCompletes(dir.path(), c.file);
  }
}

}  // namespace
}  // namespace movrel
