// movrel-cli end to end: the real program in a temporary program directory.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/cli_options.h"
#include "names/host_name_cache.h"
#include "run/run_lock.h"
#include "store/database.h"
#include "testing/dns_server.h"
#include "testing/stage_fixture.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

struct Outcome {
  int exit_code;
  std::string out, err;
};

// Runs movrel-cli in `dir`; its output goes to files outside `dir`, so it is on no terminal.
Outcome RunCli(const TempDir& dir, const std::string& args, const std::string& env = "") {
  TempDir output;
  std::string command = "cd " + dir.path().string() +
                        " && env LC_ALL=C.UTF-8 TZ=UTC MOVREL_NAMESERVER=127.0.0.1:9 " + env +
                        " " MOVREL_CLI_PATH " " + args + " >" + (output / "out").string() + " 2>" +
                        (output / "err").string() + " </dev/null";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(output / "out"),
          ReadFile(output / "err")};
}

// Runs movrel-cli in `dir` with all three standard streams on a pseudo-terminal, 80 columns
// wide, and returns what it printed after clearing its progress line, with the terminal's
// CR LF line ends as LF.
Outcome RunCliOnTerminal(const TempDir& dir, const std::vector<std::string>& args) {
  int controller = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  const pid_t child = forkpty(&controller, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    setenv("MOVREL_NAMESERVER", "127.0.0.1:9", 1);
    std::vector<char*> argv = {const_cast<char*>(MOVREL_CLI_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(MOVREL_CLI_PATH, argv.data());
    _exit(127);
  }
  if (child < 0) return {-1, "", "forkpty failed"};
  std::string shown;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(controller, buffer, sizeof buffer);
    if (got > 0) shown.append(buffer, static_cast<size_t>(got));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has closed the terminal
  }
  close(controller);
  int status = 0;
  waitpid(child, &status, 0);
  const size_t cleared = shown.rfind("\r\033[K");
  std::string after = cleared == std::string::npos ? shown : shown.substr(cleared + 4);
  for (size_t crlf; (crlf = after.find("\r\n")) != std::string::npos;) after.erase(crlf, 1);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", after};
}

// Runs movrel-cli in `dir` with stdout and stderr into one pipe, as cron reads it.
Outcome RunCliThroughPipe(const TempDir& dir, const std::string& args) {
  const std::string command =
      "cd " + dir.path().string() +
      " && env LC_ALL=C.UTF-8 TZ=UTC MOVREL_NAMESERVER=127.0.0.1:9 " MOVREL_CLI_PATH " " + args +
      " 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", "popen failed"};
  std::string shown;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) shown.append(buffer, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", shown};
}

constexpr char kLog[] =
    "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 2326 \"-\" "
    "\"Mozilla/4.0\"\n"
    "192.0.2.7 - - [10/Oct/2000:13:56:00 +0900] \"GET / HTTP/1.0\" 200 5\n"
    "mail.example.com - - [11/Oct/2000:01:02:03 +0900] \"GET /a HTTP/1.0\" 404 - \"-\" \"x\"\n";

TEST(CliTest, WrongArgumentsExitTwoWithTheUsage) {
  TempDir dir;
  Outcome outcome = RunCli(dir, "--frobnicate");
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "movrel-cli: unknown argument: --frobnicate\n" + std::string(kCliUsage) + "\n");
  EXPECT_EQ(RunCli(dir, "--dir").exit_code, 2);
  EXPECT_EQ(RunCli(dir, "--help").exit_code, 0);
  EXPECT_EQ(RunCli(dir, "--version").out, "movrel-cli " MOVREL_VERSION "\n");
}

TEST(CliTest, RunWithoutDatabaseFailsBeforeTouchingAnyFile) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            "movrel-cli: movrel.mdb: no such file (create an empty one with movrel-cli --init)\n");
  EXPECT_EQ(Files(dir), std::vector<std::string>{"access.log"});
}

TEST(CliTest, InitCreatesTheDatabaseOnceAndNeverOverwrites) {
  TempDir dir;
  EXPECT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  std::string created = ReadFile(dir / "movrel.mdb");
  Outcome again = RunCli(dir, "--init --dir .");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "movrel-cli: movrel.mdb: already exists; it is left as it is\n");
  EXPECT_EQ(ReadFile(dir / "movrel.mdb"), created);
}

TEST(CliTest, RunMergesTheLogAndLeavesExactlyItsFiles) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  // MOVREL_HOME is the default program directory.
  Outcome outcome = RunCli(dir, "", "MOVREL_HOME=" + dir.path().string());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err,
            "movrel-cli: access.log: 1 line that could not be cut was skipped; the first is line 2"
            " (lacks the space after the bytes sent)\n");
  EXPECT_EQ(Files(dir),
            (std::vector<std::string>{"access.csv", "access.html", "access.log", "movrel.mdb"}));
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 2);
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslogtmp"), 0);
  db.Close();
  // A second run over the same log changes nothing.
  EXPECT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  Database again = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(again.QueryInteger("select count(*) from accesslog"), 2);
}

TEST(CliTest, ReportsSkippedLinesAndRecordsWithTheFirstOfEach) {
  TempDir dir;
  WriteFile(dir / "access.log",
            std::string(kLog) + "garbage\n" +
                "h - - [31/Feb/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"x\"\n");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err,
            "movrel-cli: access.log: 2 lines that could not be cut were skipped; the first is"
            " line 2 (lacks the space after the bytes sent)\n"
            "movrel-cli: access.csv: 1 record that could not be read was skipped; the first is"
            " line 3 (the time \"31/Feb/2000 13:55:36\" is not a date-time)\n");
}

TEST(CliTest, ControlCharactersFromTheLogNeverReachTheTerminal) {
  TempDir dir;
  WriteFile(dir / "access.log",
            "h - - [\x1b[2J\x1b[31mX:13:55:38 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"M\"\n");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("(the time \"?[2J?[31mX: 3:55:38 \" is not a date-time)"),
            std::string::npos)
      << outcome.err;
}

TEST(CliTest, NameServerThatDoesNotAnswerIsAWarningAndNothingIsCached) {
  TempDir dir;
  WriteFile(dir / "access.log",
            "198.51.100.7 - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir . --resolve", "MOVREL_NAMESERVER=" + DeadServerAddress());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err,
            "movrel-cli: warning: the name server did not answer for 1 address; they are kept as"
            " they are and asked again next run\n"
            "movrel-cli: warning: access.html lists no site: no stored entry has a host that gives"
            " a domain\n");
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from nametmp"), 0);
}

// A UDP port on 127.0.0.1 that takes DNS queries and never answers; it keeps the distinct
// names asked.
class SilentNameServer {
 public:
  SilentNameServer() {
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    timeval wait{0, 50'000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader_ = std::thread([this] { Read(); });
  }
  ~SilentNameServer() {
    stop_ = true;
    reader_.join();
    close(socket_);
  }
  const std::string& address() const { return address_; }
  size_t names_asked() {
    std::lock_guard<std::mutex> hold(mutex_);
    return names_.size();
  }

 private:
  void Read() {
    unsigned char packet[1500];
    while (!stop_) {
      ssize_t got = recv(socket_, packet, sizeof packet, 0);
      if (got <= 12) continue;
      std::string name;  // the question's name, label by label after the 12-byte header
      for (ssize_t at = 12; at < got && packet[at] != 0; at += packet[at] + 1) {
        name.append(reinterpret_cast<const char*>(packet + at + 1),
                    std::min<size_t>(packet[at], size_t(got - at - 1)));
        name += '.';
      }
      std::lock_guard<std::mutex> hold(mutex_);
      names_.insert(name);
    }
  }

  int socket_ = -1;
  std::string address_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<std::string> names_;
  std::thread reader_;
};

// More new addresses than the lookups kept in flight: once the first of them have all gone
// unanswered, the rest are not asked, and the run says so once and caches nothing.
TEST(CliTest, SilentNameServerIsGivenUpForTheRestOfTheRun) {
  TempDir dir;
  constexpr int kAddresses = 250;
  std::string log;
  for (int i = 1; i <= kAddresses; ++i) {
    log += "198.51." + std::to_string(100 + i / 200) + "." + std::to_string(1 + i % 200) +
           " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n";
  }
  WriteFile(dir / "access.log", log);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  SilentNameServer server;
  Outcome outcome = RunCli(dir, "--dir . --resolve", "MOVREL_NAMESERVER=" + server.address());
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err,
            "movrel-cli: warning: the name server does not answer, so this run stopped asking it;"
            " 250 addresses are kept as they are and asked again next run\n"
            "movrel-cli: warning: access.html lists no site: no stored entry has a host that gives"
            " a domain\n");
  // The first lookups in flight, and at most those that started while the count of silence grew.
  EXPECT_GT(server.names_asked(), 0u);
  EXPECT_LE(server.names_asked(),
            static_cast<size_t>(kLookupsInFlight + ResolverOptions{}.silent_after));
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from nametmp"), 0);
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), kAddresses);
}

// --confirm-names for one run, then kept in the settings for every run that resolves; a forged
// reverse name (its own address is another) gives no name either way.
TEST(CliTest, ConfirmNamesForARunAndKeptInTheSettings) {
  DnsRecords records;
  records.hosts = {"198.51.100.50 confirmed.example", "203.0.113.9 forged.example"};
  records.ptr_records = {{"51.100.51.198.in-addr.arpa", "forged.example"},
                         {"52.100.51.198.in-addr.arpa", "forged.example"}};
  DnsServer server(records);
  const std::string env = "MOVREL_NAMESERVER=" + server.address();
  auto line = [](std::string_view host) {
    return std::string(host) +
           " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n";
  };
  TempDir dir;
  WriteFile(dir / "access.log", line("198.51.100.50") + line("198.51.100.51"));
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  ASSERT_EQ(RunCli(dir, "--dir . --confirm-names", env).exit_code, 0);
  EXPECT_NE(ReadFile(dir / "access.html").find("confirmed.example"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "access.html").find("forged"), std::string::npos);

  Outcome kept = RunCli(dir, "--dir . --keep-confirm-names", env);
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(kept.out, "./movrel.mdb: every run that resolves names confirms them\n");
  WriteFile(dir / "access.log", line("198.51.100.52"));
  ASSERT_EQ(RunCli(dir, "--dir . --resolve", env).exit_code, 0);
  {
    Database db = Database::Open(dir / "movrel.mdb");
    EXPECT_EQ(db.QueryInteger("select count(*) from accesslog where remotehost like '%forged%'"),
              0);
    EXPECT_EQ(db.QueryInteger("select count(*) from setting where name = 'names'"), 1);
  }
  EXPECT_EQ(RunCli(dir, "--drop-confirm-names --dir .", env).exit_code, 0);
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from setting where name = 'names'"), 0);

  for (const char* wrong : {"--keep-confirm-names --resolve", "--init --drop-confirm-names",
                            "--keep-confirm-names --drop-confirm-names",
                            "--confirm-names --init"}) {
    EXPECT_EQ(RunCli(dir, wrong).exit_code, 2) << wrong;
  }
}

TEST(CliTest, MissingLogFailsWithItsName) {
  TempDir dir;
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "movrel-cli: access.log: cannot open: No such file or directory\n");
}

TEST(CliTest, MissingTableFailsWithItsName) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  {
    Database db = Database::Create(dir / "movrel.mdb");
    db.Execute("create table accesslog (remotehost text)");
  }
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            "movrel-cli: movrel.mdb: no such column: logtime (in: CREATE INDEX IF NOT EXISTS"
            " accesslog_time_host ON accesslog (logtime, remotehost))\n");
}

void Reverse(sqlite3_context* context, int, sqlite3_value** values) {
  std::string text(reinterpret_cast<const char*>(sqlite3_value_text(values[0])));
  std::reverse(text.begin(), text.end());
  sqlite3_result_text(context, text.c_str(), -1, SQLITE_TRANSIENT);
}

TEST(CliTest, FailedCompactionIsAWarningAndTheRunSucceeds) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  {
    // The owner's own table, indexed through a function of the owner's program: the compaction
    // rebuilds every index and movrel-cli knows no such function.
    Database db = Database::Open(dir / "movrel.mdb");
    sqlite3_create_function(db.handle(), "owner_reverse", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            nullptr, Reverse, nullptr, nullptr);
    db.Execute(
        "create table notes (x text); create index notes_reversed on notes"
        " (owner_reverse(x)); insert into notes values ('abc')");
    // Work rows an interrupted run left: free space worth compacting once the run clears them.
    AddLeftOverWorkRows(db, 3000);
  }
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(outcome.err.find("movrel-cli: warning: movrel.mdb was not compacted: "),
            std::string::npos)
      << outcome.err;
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 2);
  EXPECT_EQ(db.QueryInteger("select count(*) from hosttmp"), 0);
}

TEST(CliTest, AnotherRunFailsAtOnceOrIsWaitedFor) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  auto other = std::make_unique<RunLock>(dir.path(), RunLock::Waiting::kFailAtOnce);
  Outcome refused = RunCli(dir, "--dir .");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "movrel-cli: another run is working in .\n");
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"access.log", "movrel.mdb"}));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.reset();
  });
  Outcome waited = RunCli(dir, "--dir . --wait");
  release.join();
  EXPECT_EQ(waited.exit_code, 0) << waited.err;
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 2);
}

TEST(CliTest, ReadOnlyProgramDirectoryFailsWithTheFileItCannotCreate) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find("Permission denied"), std::string::npos) << outcome.err;
}

constexpr char kSkipped[] =
    "movrel-cli: access.log: 1 line that could not be cut was skipped; the first is line 2"
    " (lacks the space after the bytes sent)\n";

TEST(CliTest, OnATerminalARunEndsWithASummaryAndElsewhereWithNone) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  TempDir piped_dir;
  WriteFile(piped_dir / "access.log", kLog);
  ASSERT_EQ(RunCli(piped_dir, "--init --dir .").exit_code, 0);
  // Not on a terminal (cron): the warning alone, no summary.
  Outcome piped = RunCliThroughPipe(piped_dir, "--dir .");
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, kSkipped);
  EXPECT_EQ(RunCliThroughPipe(piped_dir, "--dir .").err, "");  // nothing new is wrong

  const std::string page = (dir / "access.html").string();
  Outcome first = RunCliOnTerminal(dir, {"--dir", dir.path().string()});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, std::string(kSkipped) +
                           "2 entries read (2 new), 2 domains listed (2 new): " + page + "\n");
  // The same log again: nothing new, and the skipped line was reported by the first run.
  Outcome again = RunCliOnTerminal(dir, {"--dir", dir.path().string()});
  EXPECT_EQ(again.err, "2 entries read (0 new), 2 domains listed (0 new): " + page + "\n");
  EXPECT_EQ(RunCliOnTerminal(dir, {"--dir", dir.path().string(), "--quiet"}).err, "");
}

// An earlier run read the log up to the last entry it stored; a skipped line before that was
// reported then. Lines after it are new even when an entry after them equals one stored.
TEST(CliTest, SkippedLinesAreReportedByTheFirstRunThatReadsThem) {
  TempDir dir;
  const std::string a =
      "a.example.com - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5"
      " \"-\" \"x\"\n";
  const std::string b =
      "b.example.com - - [10/Oct/2000:13:56:00 +0900] \"GET / HTTP/1.0\" 200 5"
      " \"-\" \"x\"\n";
  const std::string bad = "garbage\n";
  WriteFile(dir / "access.log", a + bad + a);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  EXPECT_NE(RunCli(dir, "--dir .").err, "");
  EXPECT_EQ(RunCli(dir, "--dir .").err, "");
  // Grown: b is new, then a skipped line, then b again (refused by the store, but new).
  WriteFile(dir / "access.log", a + bad + a + b + bad + b);
  EXPECT_EQ(RunCli(dir, "--dir .").err,
            "movrel-cli: access.log: 1 line that could not be cut was skipped; the first is line 5"
            " (lacks the space after the host)\n");
  EXPECT_EQ(RunCli(dir, "--dir .").err, "");
  // Rotated: the old file read again with the new one; only the new one's line is news.
  std::filesystem::rename(dir / "access.log", dir / "access.log.1");
  const std::string c =
      "c.example.com - - [10/Oct/2000:14:00:00 +0900] \"GET / HTTP/1.0\" 200 5"
      " \"-\" \"x\"\n";
  WriteFile(dir / "access.log", bad + c);
  EXPECT_EQ(RunCli(dir, "--dir . --log access.log.1 --log access.log").err,
            "movrel-cli: access.log.1, access.log: 1 line that could not be cut was skipped; the"
            " first is line 1 of access.log (lacks the space after the host)\n");
}

TEST(CliTest, LogFilesAreReadInTheirOrderPlainOrGzipAndTwiceIsHarmless) {
  TempDir dir;
  const std::string older =
      "old.example.org - - [09/Oct/2000:10:00:00 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"x\"\n";
  WriteFile(dir / "access.log.2.gz", Gzipped(older));
  WriteFile(dir / "access.log.1", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome =
      RunCli(dir, "--dir . --log access.log.2.gz --log access.log.1 --log=access.log.1");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err,
            "movrel-cli: access.log.2.gz, access.log.1, access.log.1: 2 lines that could not be cut"
            " were skipped; the first is line 2 of access.log.1 (lacks the space after the bytes"
            " sent)\n");
  EXPECT_EQ(ReadFile(dir / "access.csv").substr(0, 18), "\"old.example.org\",");
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 3);
  std::vector<std::string> domains;
  for (RecordSet rows(db, "select domain from domain order by domain"); !rows.Eof();
       rows.MoveNext()) {
    domains.emplace_back(rows.Text(0));
  }
  EXPECT_EQ(domains, (std::vector<std::string>{"example.co.jp", "example.com", "example.org"}));
  db.Close();
  EXPECT_FALSE(std::filesystem::exists(dir / "access.log"));  // never needed
  Outcome missing = RunCli(dir, "--dir . --log access.log.1 --log nowhere.log");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "movrel-cli: nowhere.log: cannot open: No such file or directory\n");
  EXPECT_EQ(RunCli(dir, "--init --log x").exit_code, 2);
}

TEST(CliTest, WarnsWhenThePageCannotListTheLogsHostsUnlessQuiet) {
  TempDir dir;
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  WriteFile(dir / "access.log", "");
  EXPECT_EQ(RunCli(dir, "--dir .").err,
            "movrel-cli: warning: access.html lists no site: no entry could be read from"
            " access.log\n");
  WriteFile(dir / "access.log",
            "garbage\n"
            "192.0.2.7 - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n"
            "2001:db8::7 - - [10/Oct/2000:13:55:37 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n");
  const std::string addresses =
      "movrel-cli: warning: access.log: every host is an IP address, which gives no domain for"
      " the page; --resolve looks their names up\n";
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err,
            "movrel-cli: access.log: 1 line that could not be cut was skipped; the first is line 1"
            " (lacks the space after the host)\n" +
                addresses);
  EXPECT_EQ(RunCli(dir, "--dir .").err, addresses);  // said on every run: nothing changed
  Outcome quiet = RunCli(dir, "--dir . --quiet");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
  // Looked up but left as they are: the name server is the warning, and the page stays empty.
  WriteFile(dir / "access.log",
            "198.51.100.8 - - [10/Oct/2000:13:55:38 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n");
  EXPECT_EQ(RunCli(dir, "--dir . --resolve", "MOVREL_NAMESERVER=" + DeadServerAddress()).err,
            "movrel-cli: warning: the name server did not answer for 1 address; they are kept as"
            " they are and asked again next run\n"
            "movrel-cli: warning: access.html lists no site: no stored entry has a host that gives"
            " a domain\n");
  EXPECT_EQ(
      RunCli(dir, "--dir . --resolve --quiet", "MOVREL_NAMESERVER=" + DeadServerAddress()).err, "");
}

}  // namespace
}  // namespace movrel
