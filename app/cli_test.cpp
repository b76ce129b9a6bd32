// movrel-cli end to end: the real program in a temporary program directory.
#include <gtest/gtest.h>
#include <locale.h>
#include <netinet/in.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
// Its standard input is `input`, or empty.
Outcome RunCli(const TempDir& dir, const std::string& args, const std::string& env = "",
               const std::filesystem::path& input = "/dev/null") {
  TempDir output;
  std::string command = "cd " + dir.path().string() +
                        " && env LC_ALL=C.UTF-8 TZ=UTC MOVREL_NAMESERVER=127.0.0.1:9 " + env +
                        " " MOVREL_CLI_PATH " " + args + " >" + (output / "out").string() + " 2>" +
                        (output / "err").string() + " <" + input.string();
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(output / "out"),
          ReadFile(output / "err")};
}

// Runs movrel-cli in `dir` with all three standard streams on a pseudo-terminal, 80 columns
// wide, and returns what it printed after clearing its progress line, with the terminal's
// CR LF line ends as LF.
// `out` is the whole of what it drew, the progress line included; `env` is set after the
// defaults (LC_ALL=C.UTF-8), so it may replace them.
Outcome RunCliOnTerminal(const TempDir& dir, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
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
    for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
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
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown, after};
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

// `text` with every "{dir}" replaced by the directory's full path.
std::string In(const TempDir& dir, std::string text) {
  for (size_t pos; (pos = text.find("{dir}")) != std::string::npos;) {
    text.replace(pos, 5, dir.path().string());
  }
  return text;
}

constexpr char kLog[] =
    "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 2326 \"-\" "
    "\"Mozilla/4.0\"\n"
    "192.0.2.7 - - [10/Oct/2000:13:56:00 +0900] \"GET / HTTP/1.0\" 200 5\n"  // common format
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
  EXPECT_EQ(outcome.err, In(dir,
                            "movrel-cli: {dir}/movrel.mdb: no such file (create an empty one"
                            " with movrel-cli --init --dir {dir})\n"));
  EXPECT_EQ(Files(dir), std::vector<std::string>{"access.log"});
}

TEST(CliTest, InitCreatesTheDatabaseOnceAndNeverOverwrites) {
  TempDir dir;
  EXPECT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  std::string created = ReadFile(dir / "movrel.mdb");
  Outcome again = RunCli(dir, "--init --dir .");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err,
            In(dir, "movrel-cli: {dir}/movrel.mdb: already exists; it is left as it is\n"));
  EXPECT_EQ(ReadFile(dir / "movrel.mdb"), created);
  // A directory made before the settings file existed gets one, and keeps its database.
  std::filesystem::remove(dir / "movrel-cli.conf");
  Outcome upgraded = RunCli(dir, "--init --dir .");
  EXPECT_EQ(upgraded.exit_code, 0) << upgraded.err;
  EXPECT_EQ(upgraded.out, In(dir, "created {dir}/movrel-cli.conf\n"));
  EXPECT_EQ(ReadFile(dir / "movrel.mdb"), created);
}

TEST(CliTest, RunMergesTheLogAndLeavesExactlyItsFiles) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  // MOVREL_HOME is the default program directory.
  Outcome outcome = RunCli(dir, "", "MOVREL_HOME=" + dir.path().string());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"access.csv", "access.html", "access.log",
                                                  "movrel-cli.conf", "movrel.mdb"}));
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 3);
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslogtmp"), 0);
  db.Close();
  // A second run over the same log changes nothing.
  EXPECT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  Database again = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(again.QueryInteger("select count(*) from accesslog"), 3);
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
            In(dir,
               "movrel-cli: {dir}/access.log: 1 line that could not be cut was skipped; the"
               " first is line 4 (lacks the space after the host)\n"
               "movrel-cli: {dir}/access.csv: 1 record that could not be read was skipped; the"
               " first is line 4 (the time \"31/Feb/2000 13:55:36\" is not a date-time)\n"));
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
            In(dir,
               "movrel-cli: warning: the name server did not answer for 1 address; it is kept"
               " as it is and asked again next run\n"
               "movrel-cli: warning: {dir}/access.html lists no site: no stored entry has a"
               " host that gives a domain\n"));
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
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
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
            " 250 addresses are kept as they are and asked again next run\n" +
                In(dir,
                   "movrel-cli: warning: {dir}/access.html lists no site: no stored entry has a"
                   " host that gives a domain\n"));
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
  EXPECT_EQ(kept.out, "every run that resolves names confirms them\n");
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

  for (const char* wrong :
       {"--keep-confirm-names --resolve", "--init --drop-confirm-names",
        "--keep-confirm-names --drop-confirm-names", "--confirm-names --init"}) {
    EXPECT_EQ(RunCli(dir, wrong).exit_code, 2) << wrong;
  }
}

TEST(CliTest, MissingLogFailsWithItsName) {
  TempDir dir;
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            In(dir, "movrel-cli: {dir}/access.log: cannot open: No such file or directory\n"));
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
            In(dir,
               "movrel-cli: {dir}/movrel.mdb: no such column: logtime (in: CREATE INDEX IF NOT"
               " EXISTS accesslog_time_host ON accesslog (logtime, remotehost))\n"));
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
  EXPECT_NE(outcome.err.find(In(dir, "movrel-cli: warning: {dir}/movrel.mdb was not compacted: ")),
            std::string::npos)
      << outcome.err;
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 3);
  EXPECT_EQ(db.QueryInteger("select count(*) from hosttmp"), 0);
}

TEST(CliTest, AnotherRunFailsAtOnceOrIsWaitedFor) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  auto other = std::make_unique<RunLock>(dir.path(), RunLock::Waiting::kFailAtOnce);
  Outcome refused = RunCli(dir, "--dir .");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, In(dir,
                            "movrel-cli: another run is working in {dir}; with --wait a run"
                            " waits for it to end instead\n"));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"access.log", "movrel-cli.conf", "movrel.mdb"}));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.reset();
  });
  Outcome waited = RunCli(dir, "--dir . --wait");
  release.join();
  EXPECT_EQ(waited.exit_code, 0) << waited.err;
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 3);
}

// Two program directories sharing one store through a hard link: neither run may open it, as
// the journal of one would be invisible to the other. A symbolic link is the way that works.
TEST(CliTest, AStoreWithSeveralHardLinksIsRefusedUntouchedAndASymbolicLinkWorks) {
  TempDir first, second;
  WriteFile(first / "access.log", kLog);
  WriteFile(second / "access.log", kLog);
  ASSERT_EQ(RunCli(first, "--init --dir .").exit_code, 0);
  ASSERT_EQ(RunCli(first, "--dir .").exit_code, 0);
  std::filesystem::create_hard_link(first / "movrel.mdb", second / "movrel.mdb");
  const std::string stored = ReadFile(first / "movrel.mdb");
  const std::string refusal =
      "movrel-cli: {dir}/movrel.mdb has more than one name (hard links), so it is not opened:"
      " SQLite looks for the journal of an interrupted run only beside the name in use, and a run"
      " through another name could damage the store. Keep one name and make the others symbolic"
      " links to it (ln -s)\n";
  for (const TempDir* dir : {&second, &first}) {
    Outcome outcome = RunCli(*dir, "--dir .");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, In(*dir, refusal));
  }
  EXPECT_EQ(RunCli(second, "--dir .", "LANGUAGE=ja").err,
            In(second, "movrel-cli: {dir}/movrel.mdb にはハードリンクで複数の名前があるため開きません。"
                       "SQLite は中断した実行のジャーナルを使った名前のそばでしか探さず、別の名前から"
                       "実行するとデータベースが壊れるおそれがあります。名前を一つだけ残し、ほかの名前は"
                       "シンボリックリンク(ln -s)に置き換えてください\n"));
  EXPECT_EQ(ReadFile(first / "movrel.mdb"), stored);
  EXPECT_EQ(Files(second), (std::vector<std::string>{"access.log", "movrel.mdb"}));
  EXPECT_EQ(Files(first), (std::vector<std::string>{"access.csv", "access.html", "access.log",
                                                    "movrel-cli.conf", "movrel.mdb"}));

  std::filesystem::remove(second / "movrel.mdb");
  std::filesystem::create_symlink(first / "movrel.mdb", second / "movrel.mdb");
  Outcome linked = RunCli(second, "--dir .");
  EXPECT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_TRUE(std::filesystem::is_symlink(second / "movrel.mdb"));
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
    "movrel-cli: {dir}/access.log: 1 line that could not be cut was skipped; the first is line 1"
    " (lacks the space after the host)\n";

TEST(CliTest, OnATerminalARunEndsWithASummaryAndElsewhereWithNone) {
  TempDir dir;
  WriteFile(dir / "access.log", "garbage\n" + std::string(kLog));
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  TempDir piped_dir;
  WriteFile(piped_dir / "access.log", "garbage\n" + std::string(kLog));
  ASSERT_EQ(RunCli(piped_dir, "--init --dir .").exit_code, 0);
  // Not on a terminal (cron): the warning alone, no summary.
  Outcome piped = RunCliThroughPipe(piped_dir, "--dir .");
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, In(piped_dir, kSkipped));
  EXPECT_EQ(RunCliThroughPipe(piped_dir, "--dir .").err, "");  // nothing new is wrong

  const std::string page = (dir / "access.html").string();
  Outcome first = RunCliOnTerminal(dir, {"--dir", dir.path().string()});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err,
            In(dir, kSkipped) + "3 entries read (3 new), 2 domains listed (2 new): " + page + "\n");
  // The same log again: nothing new, and the skipped line was reported by the first run.
  Outcome again = RunCliOnTerminal(dir, {"--dir", dir.path().string()});
  EXPECT_EQ(again.err, "3 entries read (0 new), 2 domains listed (0 new): " + page + "\n");
  EXPECT_EQ(RunCliOnTerminal(dir, {"--dir", dir.path().string(), "--quiet"}).out, "");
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
            In(dir,
               "movrel-cli: {dir}/access.log: 1 line that could not be cut was skipped; the"
               " first is line 5 (lacks the space after the host)\n"));
  EXPECT_EQ(RunCli(dir, "--dir .").err, "");
  // Rotated: the old file read again with the new one; only the new one's line is news.
  std::filesystem::rename(dir / "access.log", dir / "access.log.1");
  const std::string c =
      "c.example.com - - [10/Oct/2000:14:00:00 +0900] \"GET / HTTP/1.0\" 200 5"
      " \"-\" \"x\"\n";
  WriteFile(dir / "access.log", bad + c);
  EXPECT_EQ(RunCli(dir, "--dir . --log access.log.1 --log access.log").err,
            In(dir,
               "movrel-cli: {dir}/access.log.1, {dir}/access.log: 1 line that could not be cut"
               " was skipped; the first is line 1 of {dir}/access.log (lacks the space after"
               " the host)\n"));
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
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ReadFile(dir / "access.csv").substr(0, 18), "\"old.example.org\",");
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 4);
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
  EXPECT_EQ(missing.err,
            In(dir, "movrel-cli: {dir}/nowhere.log: cannot open: No such file or directory\n"));
  EXPECT_EQ(RunCli(dir, "--init --log x").exit_code, 2);
}

// Garbage after the gzip data of a rotated log, said once though the log is read twice.
TEST(CliTest, GarbageAfterGzipDataIsAWarningAndTheMembersAreStored) {
  TempDir dir;
  WriteFile(dir / "access.log.1.gz", Gzipped(kLog) + "not gzip data");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir . --log access.log.1.gz");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err,
            In(dir,
               "movrel-cli: warning: {dir}/access.log.1.gz: the bytes after its last gzip"
               " member are not gzip data and were ignored\n"));
  EXPECT_EQ(RunCli(dir, "--dir . --log access.log.1.gz --quiet").err, "");
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from accesslog"), 3);
}

// --quiet leaves out what concerns single lines and addresses, never a page that is empty or
// a log of which nothing could be read: a scheduled run mails those.
TEST(CliTest, WarnsWhenThePageCannotListTheLogsHostsQuietOrNot) {
  TempDir dir;
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  WriteFile(dir / "access.log", "");
  const std::string empty = In(dir,
                               "movrel-cli: warning: {dir}/access.html lists no site: no entry"
                               " could be read from {dir}/access.log\n");
  EXPECT_EQ(RunCli(dir, "--dir .").err, empty);
  EXPECT_EQ(RunCli(dir, "--dir . --quiet").err, empty);
  WriteFile(dir / "access.log",
            "garbage\n"
            "192.0.2.7 - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n"
            "2001:db8::7 - - [10/Oct/2000:13:55:37 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n");
  const std::string addresses =
      In(dir,
         "movrel-cli: warning: {dir}/access.log: every host is an IP address, which gives no"
         " domain for the page; --resolve looks their names up\n");
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err,
            In(dir,
               "movrel-cli: {dir}/access.log: 1 line that could not be cut was skipped; the"
               " first is line 1 (lacks the space after the host)\n") +
                addresses);
  EXPECT_EQ(RunCli(dir, "--dir .").err, addresses);  // said on every run: nothing changed
  Outcome quiet = RunCli(dir, "--dir . --quiet");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, addresses);
  // Looked up but left as they are: the name server is the warning, and the page stays empty.
  WriteFile(dir / "access.log",
            "198.51.100.8 - - [10/Oct/2000:13:55:38 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n");
  const std::string no_site = In(dir,
                                 "movrel-cli: warning: {dir}/access.html lists no site: no stored"
                                 " entry has a host that gives a domain\n");
  EXPECT_EQ(RunCli(dir, "--dir . --resolve", "MOVREL_NAMESERVER=" + DeadServerAddress()).err,
            "movrel-cli: warning: the name server did not answer for 1 address; it is kept as it"
            " is and asked again next run\n" +
                no_site);
  EXPECT_EQ(
      RunCli(dir, "--dir . --resolve --quiet", "MOVREL_NAMESERVER=" + DeadServerAddress()).err,
      no_site);
}

// A log in a format that is not read, after a good one: the page still lists the old sites,
// but the run read nothing, which --quiet says too.
TEST(CliTest, ALogOfWhichNothingCanBeReadIsSaidEvenWhenQuiet) {
  TempDir dir;
  WriteFile(dir / "access.log", kLog);
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  ASSERT_EQ(RunCli(dir, "--dir . --quiet").err, "");
  WriteFile(dir / "access.log", "{\"host\": \"www.example.jp\"}\n{\"host\": \"a.example.jp\"}\n");
  Outcome quiet = RunCli(dir, "--dir . --quiet");
  EXPECT_EQ(quiet.exit_code, 0);
  // The cause is the reader's, which may name the format.
  EXPECT_EQ(quiet.err.rfind(In(dir,
                               "movrel-cli: {dir}/access.log: 2 lines that could not be cut"
                               " were skipped; the first is line 1 ("),
                            0),
            0u)
      << quiet.err;
}

// movrel-cli.conf, which --init writes: a scheduled run names nothing but the directory.
TEST(CliTest, ARunTakesItsSettingsFromTheDirectoryAndTheCommandLineOverridesThem) {
  TempDir dir;
  TempDir logs;
  ASSERT_EQ(RunCli(dir, "--init --dir .").out,
            In(dir, "created {dir}/movrel-cli.conf\ncreated {dir}/movrel.mdb\n"));
  // As --init wrote it, the file changes nothing: the run reads access.log, which is missing.
  EXPECT_EQ(RunCli(dir, "--dir .").err,
            In(dir, "movrel-cli: {dir}/access.log: cannot open: No such file or directory\n"));
  // The rotated log does not exist before the first rotation; the main one must.
  WriteFile(dir / "movrel-cli.conf", ReadFile(dir / "movrel-cli.conf") +
                                         "log-if-exists = " + (logs / "access.log.1").string() +
                                         "\nlog = " + (logs / "access.log").string() + "\n");
  EXPECT_EQ(RunCli(dir, "--dir .").err,
            In(logs, "movrel-cli: {dir}/access.log: cannot open: No such file or directory\n"));
  WriteFile(logs / "access.log", kLog);
  Outcome first = RunCli(dir, "--dir .");
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, "");
  // Rotated: both files are read, the older first.
  std::filesystem::rename(logs / "access.log", logs / "access.log.1");
  WriteFile(logs / "access.log", "");
  EXPECT_EQ(RunCli(dir, "--dir .").err, "");
  // The command line's --log replaces the file's logs; its flags come on top of the file's.
  WriteFile(dir / "other.log", "garbage\n");
  EXPECT_EQ(RunCli(dir, "--dir . --log other.log").err,
            In(dir,
               "movrel-cli: {dir}/other.log: 1 line that could not be cut was skipped; the"
               " first is line 1 (lacks the space after the host)\n"));
  WriteFile(dir / "movrel-cli.conf", "quiet = yes\nfrobnicate = 1\n");
  Outcome wrong = RunCli(dir, "--dir .");
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err,
            In(dir, "movrel-cli: {dir}/movrel-cli.conf:2: unknown argument: --frobnicate=1\n"));
  // --init never touches an existing file.
  EXPECT_EQ(RunCli(dir, "--init --dir .").exit_code, 1);
  EXPECT_EQ(ReadFile(dir / "movrel-cli.conf"), "quiet = yes\nfrobnicate = 1\n");
}

// Under a Japanese locale the messages, the summary and the progress are Japanese (the
// progress in the stages' own words); under C they are English and plain ASCII.
TEST(CliTest, SpeaksTheLocalesLanguageAndOnlyAsciiUnderC) {
  TempDir dir;
  WriteFile(dir / "access.log", std::string(kLog) + "ホスト名 - - [x\n");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  TempDir second;
  WriteFile(second / "access.log", std::string(kLog) + "ホスト名 - - [x\n");
  ASSERT_EQ(RunCli(second, "--init --dir .").exit_code, 0);
  Outcome japanese = RunCli(dir, "--dir . --log nowhere.log", "LANGUAGE=ja");
  // The cause after it is the system's, in Japanese where the system has the words.
  EXPECT_EQ(japanese.err.rfind(In(dir, "movrel-cli: {dir}/nowhere.log: 開けません: "), 0), 0u)
      << japanese.err;
  EXPECT_EQ(RunCli(dir, "--frobnicate", "LANGUAGE=ja").err,
            "movrel-cli: 不明な引数です: --frobnicate\n" + std::string(kCliUsage) + "\n");
  // The locale itself, where it is installed (scripts/install-deps.sh makes it).
  if (locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", locale_t(0))) {
    freelocale(japanese);
    EXPECT_EQ(RunCli(dir, "--frobnicate", "LC_ALL=ja_JP.UTF-8").err,
              "movrel-cli: 不明な引数です: --frobnicate\n" + std::string(kCliUsage) + "\n");
  }
  const Outcome on_terminal =
      RunCliOnTerminal(dir, {"--dir", dir.path().string()}, {"LANGUAGE=ja"});
  EXPECT_EQ(on_terminal.err,
            In(dir,
               "movrel-cli: {dir}/access.log: 切り分けられない1行を読み飛ばしました。最初は4行目"
               "(時刻の閉じ括弧がありません)\n"
               "3件の記録を読み込み(うち新規3件)、2件のドメインを掲載(うち新規2件): "
               "{dir}/access.html\n"));
  EXPECT_NE(on_terminal.out.find("ログを読み込み中"), std::string::npos);

  const Outcome ascii =
      RunCliOnTerminal(second, {"--dir", second.path().string()}, {"LC_ALL=C", "LANGUAGE=ja"});
  EXPECT_EQ(ascii.err, In(second,
                          "movrel-cli: {dir}/access.log: 1 line that could not be cut was"
                          " skipped; the first is line 4 (lacks the closing bracket of the time)\n"
                          "3 entries read (3 new), 2 domains listed (2 new): {dir}/access.html\n"));
  EXPECT_NE(ascii.out.find("reading the log"), std::string::npos);
  const std::string everything = ascii.out + ascii.err + RunCli(second, "--help", "LC_ALL=C").out +
                                 RunCli(second, "--dir . --log ホスト.log", "LC_ALL=C").err;
  EXPECT_EQ(std::count_if(everything.begin(), everything.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; }),
            0)
      << everything;
}

// The core's reasons that reach a Japanese user are Japanese too: a log of a format that is
// not read, and a value --hide refuses.
TEST(CliTest, TheCoresReasonsAreInTheLocalesLanguage) {
  TempDir json, w3c;
  WriteFile(json / "access.log", "{\"remote_addr\":\"192.0.2.1\"}\n");
  WriteFile(w3c / "access.log", "#Fields: date time c-ip cs-method cs-uri-stem\n");
  for (const TempDir* dir : {&json, &w3c}) ASSERT_EQ(RunCli(*dir, "--init --dir .").exit_code, 0);
  EXPECT_EQ(RunCli(json, "--dir . --quiet", "LANGUAGE=ja").err,
            In(json, "movrel-cli: {dir}/access.log: 切り分けられない1行を読み飛ばしました。最初は1行目"
                     "(JSON 形式の行で、読み込みません。サーバーに combined 形式で書かせてください"
                     "(Apache: LogFormat ... combined、nginx: log_format combined))\n"
                     "movrel-cli: 警告: {dir}/access.html にサイトがひとつもありません: "
                     "{dir}/access.log から読める記録がありません\n"));
  const std::string w3c_err = RunCli(w3c, "--dir .", "LANGUAGE=ja").err;
  EXPECT_NE(w3c_err.find("(W3C 拡張ログ形式(IIS)の行で、読み込みません。"), std::string::npos)
      << w3c_err;
  EXPECT_EQ(RunCli(json, "--dir . --hide a_b.jp", "LANGUAGE=ja").err,
            "movrel-cli: --hide a_b.jp: ドメインに使えるのは英字、数字、「-」と「.」だけです\n" +
                std::string(kCliUsage) + "\n");
  EXPECT_EQ(RunCli(json, "--dir . --hide a..jp", "LANGUAGE=ja").err,
            "movrel-cli: --hide a..jp: ドメインに空のラベルはありません\n" + std::string(kCliUsage) +
                "\n");
}

// The domain column of the registry, in order.
std::vector<std::string> Domains(const TempDir& dir) {
  std::vector<std::string> domains;
  for (const std::string& row : QueryRows(
           dir / "movrel.mdb", "select domain || ' ' || counter from domain order by domain")) {
    domains.push_back(row);
  }
  return domains;
}

// Hidden domains leave the page only: their rows stay and keep counting, an owner's own rows in
// the setting table count as rules, and once nothing is hidden the page is that of a store that
// never hid anything, byte for byte.
TEST(CliTest, HideListAndUnhideRoundTripWithNothingLost) {
  const std::string line =
      " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n";
  const std::string log =
      "www.example.co.jp" + line + "mail.example.com" + line + "www.badexample.co.jp" + line;
  TempDir dir, control;
  for (const TempDir* d : {&dir, &control}) {
    WriteFile(*d / "access.log", log);
    ASSERT_EQ(RunCli(*d, "--init --dir .").exit_code, 0);
  }
  Outcome hide = RunCli(dir, "--dir . --hide Example.CO.JP --hide=example.co.jp");
  EXPECT_EQ(hide.exit_code, 0) << hide.err;
  EXPECT_EQ(hide.out,
            "example.co.jp: hidden (0 page lines now)\n"
            "example.co.jp: hidden already (0 page lines now)\n"
            "access.html changes with the next run\n");
  EXPECT_EQ(RunCliOnTerminal(dir, {"--dir", dir.path().string()}).err,
            "3 entries read (3 new), 2 domains listed (3 new, 1 hidden): " +
                (dir / "access.html").string() + "\n");
  ASSERT_EQ(RunCli(control, "--dir .").exit_code, 0);
  const std::string whole = ReadFile(control / "access.html");
  std::string shown = ReadFile(dir / "access.html");
  EXPECT_EQ(shown.find("//www.example.co.jp/"), std::string::npos) << shown;
  EXPECT_NE(shown.find("badexample.co.jp"), std::string::npos) << shown;
  EXPECT_EQ(Domains(dir), Domains(control));

  // The log grows; the owner hides a domain with another tool, and the work rows an interrupted
  // run left make the run compact the file.
  const std::string grown = log + "ftp.example.co.jp" + line + "www.example.com" + line;
  for (const TempDir* d : {&dir, &control}) WriteFile(*d / "access.log", grown);
  OwnerRuns(dir / "movrel.mdb", "insert into setting values ('hide', 'EXAMPLE.COM.')");
  {
    Database db = Database::Open(dir / "movrel.mdb");
    AddLeftOverWorkRows(db, 3000);
  }
  const auto size_before = std::filesystem::file_size(dir / "movrel.mdb");
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  ASSERT_EQ(RunCli(control, "--dir .").exit_code, 0);
  EXPECT_LT(std::filesystem::file_size(dir / "movrel.mdb"), size_before);
  EXPECT_EQ(Domains(dir), Domains(control));
  shown = ReadFile(dir / "access.html");
  EXPECT_EQ(shown.find("//www.example.com/"), std::string::npos) << shown;
  EXPECT_NE(shown.find("//www.badexample.co.jp/"), std::string::npos) << shown;
  Outcome listed = RunCli(dir, "--dir . --hidden");
  EXPECT_EQ(listed.out, "EXAMPLE.COM.: hides 1 page line\nexample.co.jp: hides 1 page line\n");

  Outcome unhide = RunCli(dir, "--dir . --unhide example.com --unhide example.co.jp --unhide x.jp");
  EXPECT_EQ(unhide.exit_code, 0);
  EXPECT_EQ(unhide.out,
            "example.com: shown again\nexample.co.jp: shown again\n"
            "access.html changes with the next run\n");
  EXPECT_EQ(unhide.err, "movrel-cli: x.jp was not hidden\n");
  // A rule that was not there changes nothing, and says so only.
  EXPECT_EQ(RunCli(dir, "--dir . --unhide x.jp").out, "");
  EXPECT_EQ(RunCli(dir, "--dir . --hidden").out, "nothing is hidden\n");
  EXPECT_EQ(RunCli(dir, "--dir . --hide co.jp --hide example.co.jp --unhide example.co.jp").out,
            "co.jp: hidden (2 page lines now)\nexample.co.jp: hidden (1 page line now)\n"
            "example.co.jp: no longer a rule, but still hidden by another\n"
            "access.html changes with the next run\n");
  EXPECT_EQ(RunCli(dir, "--dir . --unhide co.jp").exit_code, 0);
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  ASSERT_EQ(RunCli(control, "--dir .").exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "access.html"), ReadFile(control / "access.html"));
  // The owner may drop the table: nothing is hidden, and nothing fails.
  OwnerRuns(dir / "movrel.mdb", "drop table setting");
  EXPECT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "access.html"), ReadFile(control / "access.html"));
}

// Robots by their user agent: a domain that people visit too stays whole; one that only robots
// visit leaves the page while the setting is on, and follows owners' edits of the store and of
// the tokens. With the setting off the page is as a store without settings writes it.
TEST(CliTest, RobotOnlyDomainsLeaveThePageOnlyWhileTheSettingIsOn) {
  const auto entry = [](const std::string& host, const std::string& time,
                        const std::string& agent) {
    return host + " - - [10/Oct/2000:13:55:" + time + " +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"" +
           agent + "\"\n";
  };
  const std::string log =
      entry("crawl-66-249-66-1.googlebot.com", "01",
            "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)") +
      entry("crawl-66-249-66-2.googlebot.com", "02", "Googlebot-Image/1.0") +
      entry("spider.example.co.jp", "03", "Mozilla/5.0 (compatible; BAIDUSPIDER/2.0)") +
      entry("www.example.co.jp", "04", "Mozilla/4.0 (compatible; MSIE 6.0)") +
      entry("b.example.net", "05", "Mozilla/5.0 (compatible; Yahoo! Slurp)") +
      entry("b.example.net", "06", "Mozilla/5.0 (X11; Linux x86_64)") +
      entry("c.example.org", "07", "OwnerCrawler/1.0");
  TempDir dir, control;
  for (const TempDir* d : {&dir, &control}) {
    WriteFile(*d / "access.log", log);
    ASSERT_EQ(RunCli(*d, "--init --dir .").exit_code, 0);
  }
  const std::string page = (dir / "access.html").string();
  // Off: listed, and the summary counts them.
  EXPECT_EQ(RunCliOnTerminal(dir, {"--dir", dir.path().string()}).err,
            "7 entries read (7 new), 4 domains listed (4 new): " + page +
                "\n1 domain on the page is visited only by robots; --hide-robots leaves such"
                " domains out\n");
  ASSERT_EQ(RunCli(control, "--dir .").exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "access.html"), ReadFile(control / "access.html"));

  const auto listed = [&dir] {
    std::vector<std::string> domains;
    const std::string shown = ReadFile(dir / "access.html");
    for (const char* domain : {"googlebot.com", "example.co.jp", "example.net", "example.org"}) {
      if (shown.find(std::string(domain) + "/\"") != std::string::npos) domains.push_back(domain);
    }
    return domains;
  };
  using Names = std::vector<std::string>;
  Outcome hide = RunCli(dir, "--dir . --hide-robots");
  EXPECT_EQ(hide.exit_code, 0) << hide.err;
  EXPECT_EQ(hide.out, "domains that only robots visit leave access.html with the next run\n");
  EXPECT_EQ(RunCliOnTerminal(dir, {"--dir", dir.path().string()}).err,
            "7 entries read (0 new), 3 domains listed (0 new, 1 hidden): " + page + "\n");
  EXPECT_EQ(listed(), (Names{"example.co.jp", "example.net", "example.org"}));
  EXPECT_EQ(Domains(dir), Domains(control));

  // The owner deletes the one visit of a person, which the log no longer holds: robots' alone;
  // then a person's comes back.
  const std::string rotated = log.substr(0, log.find("b.example.net")) +
                              entry("b.example.net", "05", "Mozilla/5.0 (compatible; Yahoo! Slurp)");
  for (const TempDir* d : {&dir, &control}) WriteFile(*d / "access.log", rotated);
  const std::string person = "delete from accesslog where remotehost = 'b.example.net' and"
                             " useragent like '%Linux%'";
  for (const TempDir* d : {&dir, &control}) OwnerRuns(*d / "movrel.mdb", person);
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  EXPECT_EQ(listed(), (Names{"example.co.jp", "example.org"}));
  const std::string back =
      "insert into accesslog values ('B.example.net', '-', '-', '2000-10-11 00:00:00', 'GET /',"
      " 200, 5, '-', 'Mozilla/5.0')";
  for (const TempDir* d : {&dir, &control}) OwnerRuns(*d / "movrel.mdb", back);
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  EXPECT_EQ(listed(), (Names{"example.co.jp", "example.net", "example.org"}));

  // A token of the owner's own, then none again.
  OwnerRuns(dir / "movrel.mdb", "insert into setting values ('robot', 'ownercrawler/')");
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  EXPECT_EQ(listed(), (Names{"example.co.jp", "example.net"}));
  OwnerRuns(dir / "movrel.mdb", "delete from setting where name = 'robot'");
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  EXPECT_EQ(listed(), (Names{"example.co.jp", "example.net", "example.org"}));

  // Shown again: the page as the control's, whose owner never set anything.
  EXPECT_EQ(RunCli(dir, "--dir . --show-robots").out,
            "domains that only robots visit are listed again with the next run\n");
  ASSERT_EQ(RunCli(dir, "--dir .").exit_code, 0);
  ASSERT_EQ(RunCli(control, "--dir .").exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "access.html"), ReadFile(control / "access.html"));
  EXPECT_EQ(Domains(dir), Domains(control));
  EXPECT_EQ(RunCli(dir, "--dir . --hide-robots --show-robots").exit_code, 2);
  EXPECT_EQ(RunCli(dir, "--dir . --hide-robots --log access.log").exit_code, 2);
}

TEST(CliTest, SettingsNeedTheDatabaseAValidDomainAndNoRunAtOnce) {
  TempDir dir;
  EXPECT_EQ(RunCli(dir, "--dir . --hide example.jp").err,
            In(dir,
               "movrel-cli: {dir}/movrel.mdb: no such file (create an empty one with movrel-cli"
               " --init --dir {dir})\n"));
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome wrong = RunCli(dir, "--dir . --hide example..jp");
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')),
            "movrel-cli: --hide example..jp: a domain has no empty label");
  EXPECT_EQ(RunCli(dir, "--dir . --hide 'exa%mple.jp'").exit_code, 2);
  EXPECT_EQ(RunCli(dir, "--dir . --hide example.jp --log access.log").exit_code, 2);
  EXPECT_EQ(RunCli(dir, "--init --dir . --hidden").exit_code, 2);
  RunLock other(dir.path(), RunLock::Waiting::kFailAtOnce);
  Outcome busy = RunCli(dir, "--dir . --hide example.jp");
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_EQ(busy.err, In(dir,
                         "movrel-cli: another run is working in {dir}; with --wait a run"
                         " waits for it to end instead\n"));
  EXPECT_EQ(RunCli(dir, "--dir . --hidden").out, "nothing is hidden\n");  // reading needs no lock
}

// Standard input is read once, plain or gzip, in its place among the files, and its copy goes.
TEST(CliTest, StandardInputIsALogPlainOrGzipInItsPlace) {
  TempDir dir, input;
  const std::string line =
      " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5 \"-\" \"a\"\n";
  WriteFile(dir / "first.log", "a.example.org" + line);
  WriteFile(dir / "last.log", "c.example.org" + line);
  WriteFile(input / "plain", "b.example.org" + line + "garbage\n");
  WriteFile(input / "gzip", Gzipped("b.example.org" + line + "garbage\n"));
  for (const char* kind : {"plain", "gzip"}) {
    ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
    Outcome outcome =
        RunCli(dir, "--dir . --log first.log --log - --log last.log", "", input / kind);
    EXPECT_EQ(outcome.exit_code, 0) << kind;
    EXPECT_EQ(outcome.err,
              In(dir,
                 "movrel-cli: {dir}/first.log, standard input, {dir}/last.log: 1 line that"
                 " could not be cut was skipped; the first is line 2 of standard input"
                 " (lacks the space after the host)\n"))
        << kind;
    const std::string csv = ReadFile(dir / "access.csv");
    EXPECT_LT(csv.find("a.example.org"), csv.find("b.example.org")) << kind;
    EXPECT_LT(csv.find("b.example.org"), csv.find("c.example.org")) << kind;
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"access.csv", "access.html", "first.log",
                                                    "last.log", "movrel-cli.conf", "movrel.mdb"}))
        << kind;
    EXPECT_EQ(RunCli(dir, "--dir . --log - --resolve", "", input / kind).exit_code, 0) << kind;
    std::filesystem::remove(dir / "movrel.mdb");
  }
}

// Messages about standard input name it as such, in the user's language, never as a file of
// the program directory.
TEST(CliTest, MessagesNameStandardInputInTheUsersWords) {
  TempDir dir, input;
  const std::string gzipped =
      Gzipped("b.example.org - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5\n");
  WriteFile(input / "cut", gzipped.substr(0, gzipped.size() - 4));
  WriteFile(input / "trailing", gzipped + "garbage\n");
  WriteFile(input / "skipped", "garbage\n");
  WriteFile(dir / "access.log", "");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome cut = RunCli(dir, "--dir . --log -", "", input / "cut");
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.err, "movrel-cli: standard input: cannot read: the gzip data ends too early\n");
  EXPECT_EQ(RunCli(dir, "--dir . --log -", "LANGUAGE=ja", input / "trailing").err,
            "movrel-cli: 警告: 標準入力: 最後の gzip メンバーの後のバイトは gzip データではないため、"
            "無視しました\n");
  const std::string skipped = RunCli(dir, "--dir . --log access.log --log -", "LANGUAGE=ja",
                                     input / "skipped").err;
  EXPECT_NE(skipped.find("最初は 標準入力 の1行目"), std::string::npos) << skipped;
}

// One visit logged in the combined format with "-" "-", in the common and in the vhost_combined
// format is one entry, and the domain counts one visit.
TEST(CliTest, OneVisitWrittenInEveryFormatIsOneEntry) {
  TempDir dir;
  const std::string visit =
      "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 2326";
  WriteFile(dir / "access.log",
            visit + " \"-\" \"-\"\n" + visit + "\nwww.site.example:443 " + visit + "\n");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  Outcome outcome = RunCli(dir, "--dir .");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(QueryRows(dir / "movrel.mdb", "select count(*) from accesslog"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Domains(dir), std::vector<std::string>{"example.co.jp 1"});
}

// A vhost_combined log: without --vhost the summary names the sites it holds and the option;
// with it, only the sites named are read.
TEST(CliTest, VhostLogIsReadWholeOrBySite) {
  TempDir dir;
  const std::string visit = " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 5";
  WriteFile(dir / "access.log", "www.site.example:443 a.example.org" + visit + " \"-\" \"a\"\n" +
                                    "Other.Example:80 b.example.org" + visit + "\n");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  const std::string page = (dir / "access.html").string();
  EXPECT_EQ(
      RunCliOnTerminal(dir, {"--dir", dir.path().string()}).err,
      "2 entries read (2 new), 1 domain listed (1 new): " + page +
          "\nthe log holds the lines of 2 sites; --vhost NAME reads only those of site NAME\n");
  std::filesystem::remove(dir / "movrel.mdb");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  EXPECT_EQ(
      RunCliOnTerminal(dir, {"--dir", dir.path().string(), "--vhost", "other.example:443"}).err,
      "1 entry read (1 new), 1 domain listed (1 new): " + page +
          "\n1 line was left out, of sites that --vhost does not name\n");
  EXPECT_EQ(ReadFile(dir / "access.csv").substr(0, 16), "\"b.example.org\",");
  std::filesystem::remove(dir / "movrel.mdb");
  ASSERT_EQ(RunCli(dir, "--init --dir .").exit_code, 0);
  EXPECT_EQ(RunCli(dir, "--dir . --vhost nowhere.example").err,
            In(dir,
               "movrel-cli: warning: {dir}/access.html lists no site: no line of"
               " {dir}/access.log is of a site that --vhost names\n"));
}

}  // namespace
}  // namespace movrel
