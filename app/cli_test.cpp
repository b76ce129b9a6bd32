// movrel-cli end to end: the real program in a temporary program directory.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/cli_options.h"
#include "run/run_lock.h"
#include "store/database.h"
#include "testing/dns_server.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

struct Outcome {
  int exit_code;
  std::string out, err;
};

// Runs movrel-cli in `dir`; its output goes to files outside `dir`.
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

std::vector<std::string> Files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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
            " they are and asked again next run\n");
  Database db = Database::Open(dir / "movrel.mdb");
  EXPECT_EQ(db.QueryInteger("select count(*) from nametmp"), 0);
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
    db.Execute(
        "insert into hosttmp (revhost, logtime) select hex(randomblob(500)), '2001-01-01'"
        " from (with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
        " select i from n)");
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

}  // namespace
}  // namespace movrel
