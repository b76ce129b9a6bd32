// The real movrel-cli run by root for files of another user's, and run as that user: a run never
// follows what another user could have put in its way, and the page reaches the file the owner's
// link points to. Making files of another user's needs root, so these are skipped without it; the
// other user is 65534 (nobody), whom setpriv makes the runner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "store/schema.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

constexpr uid_t kNobody = 65534;

struct Outcome {
  int exit_code;
  std::string err;
};

enum class As { kRoot, kNobody };

// Runs movrel-cli with `args`, on no terminal.
Outcome RunCli(const std::string& args, As as = As::kRoot, const std::string& environment = "") {
  TempDir output;
  const std::string command =
      "cd / && env LC_ALL=C.UTF-8 TZ=UTC MOVREL_NAMESERVER=127.0.0.1:9 " + environment + " " +
      std::string(as == As::kNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
      MOVREL_CLI_PATH " " + args + " >/dev/null 2>" + (output / "err").string() + " </dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(output / "err")};
}

void GiveToNobody(const std::filesystem::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
}

struct stat Status(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

constexpr char kLog[] =
    "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 2326 \"-\" "
    "\"Mozilla/4.0\"\n";
constexpr char kSecret[] = "root:$6$secret:19000:0:99999:7:::\n";
constexpr char kSecretLog[] =
    "www.example.co.jp - - [10/Oct/2000:13:55:36 +0900] \"GET /?token=TOPSECRET HTTP/1.0\" 200 "
    "5\n";

// A directory that everyone may enter, with a directory of root's only holding root's files:
// one standing for /etc/shadow, and a log that only root may read.
class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user's";
    top_ = std::filesystem::canonical(dir_.path());
    std::filesystem::permissions(top_, std::filesystem::perms(0755));
    std::filesystem::create_directory(top_ / "root");
    std::filesystem::permissions(top_ / "root", std::filesystem::perms(0700));
    WriteFile(Secret(), kSecret);
    WriteFile(SecretLog(), kSecretLog);
    std::filesystem::permissions(Secret(), std::filesystem::perms(0600));
    std::filesystem::permissions(SecretLog(), std::filesystem::perms(0600));
  }

  std::filesystem::path Secret() const { return top_ / "root" / "shadow"; }
  std::filesystem::path SecretLog() const { return top_ / "root" / "secret.log"; }

  // A program directory at `name` with a store and a log, of root's or of nobody's.
  std::filesystem::path ProgramDirectory(const std::string& name, As owner) {
    std::filesystem::path dir = top_ / name;
    std::filesystem::create_directories(dir);
    CreateDatabaseFile(dir / kDatabaseFileName);
    WriteFile(dir / "access.log", kLog);
    if (owner == As::kNobody) {
      for (const char* file : {"", kDatabaseFileName, "access.log"}) GiveToNobody(dir / file);
    }
    return dir;
  }

  void ExpectSecretsUntouched() {
    EXPECT_EQ(ReadFile(Secret()), kSecret);
    EXPECT_EQ(ReadFile(SecretLog()), kSecretLog);
    EXPECT_EQ(Status(Secret()).st_mode & 07777, 0600u);
  }

  TempDir dir_;
  std::filesystem::path top_;
};

// A user's directory where they have linked the files to root's: root's run touches nothing and
// says whose directory it is; run as that user, the same directory works.
TEST_F(OwnershipTest, RootRefusesADirectoryOfAnotherUsersAndThatUserRunsThere) {
  const std::filesystem::path site = ProgramDirectory("site", As::kNobody);
  std::filesystem::remove(site / "access.log");
  std::filesystem::create_symlink(SecretLog(), site / "access.log");
  std::filesystem::create_symlink(Secret(), site / "access.html");
  std::filesystem::create_symlink(Secret(), site / "access.csv");
  for (const char* link : {"access.log", "access.html", "access.csv"}) GiveToNobody(site / link);
  const std::string refusal =
      "movrel-cli: " + site.string() +
      ": the directory belongs to nobody; a run as root works only in a directory of its own, as"
      " nobody could lead its files to any file it may write or read: run it as nobody\n";
  for (const char* args : {"--dir ", "--resolve --dir ", "--init --dir "}) {
    SCOPED_TRACE(args);
    const Outcome outcome = RunCli(args + site.string());
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, refusal);
  }
  // In the user's language, the names put in.
  const Outcome japanese = RunCli("--dir " + site.string(), As::kRoot, "LANGUAGE=ja");
  EXPECT_EQ(japanese.err, "movrel-cli: " + site.string() +
                              ": このディレクトリは nobody のものです。nobody はここのファイルを、"
                              "root が読み書きできる任意のファイルへ向けられるため、root としての"
                              "実行は自分のディレクトリでしか動きません: nobody として実行して"
                              "ください\n");
  ExpectSecretsUntouched();
  EXPECT_EQ(Files(site),
            (std::vector<std::string>{"access.csv", "access.html", "access.log", "movrel.mdb"}));
  EXPECT_TRUE(std::filesystem::is_symlink(site / "access.csv"));

  // Run as nobody, the links reach only what nobody may read.
  Outcome outcome = RunCli("--dir " + site.string(), As::kNobody);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.err.find(": Permission denied\n"), std::string::npos) << outcome.err;
  for (const char* link : {"access.log", "access.html", "access.csv"}) {
    std::filesystem::remove(site / link);
  }
  WriteFile(site / "access.log", kLog);
  GiveToNobody(site / "access.log");
  outcome = RunCli("--dir " + site.string(), As::kNobody);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(ReadFile(site / "access.html").find("example.co.jp"), std::string::npos);
  EXPECT_EQ(Status(site / "access.html").st_uid, kNobody);
  ExpectSecretsUntouched();
}

// Root's own directories, where another user could still change what the run reaches.
TEST_F(OwnershipTest, RootRefusesWhatAnotherUserCouldChange) {
  const std::filesystem::path shared = ProgramDirectory("shared", As::kRoot);
  std::filesystem::permissions(shared, std::filesystem::perms(0777));
  const std::filesystem::path group = ProgramDirectory("group", As::kRoot);
  std::filesystem::permissions(group, std::filesystem::perms(0775));
  ASSERT_EQ(::chown(group.c_str(), 0, kNobody), 0);
  std::filesystem::create_directory(top_ / "nobodys");
  GiveToNobody(top_ / "nobodys");
  const std::filesystem::path below = ProgramDirectory("nobodys/below", As::kRoot);
  // A directory of root's whose links lead into nobody's, where nobody has linked on.
  const std::filesystem::path own = ProgramDirectory("own", As::kRoot);
  std::filesystem::create_symlink(Secret(), top_ / "nobodys" / "access.html");
  std::filesystem::create_symlink(SecretLog(), top_ / "nobodys" / "access.log");
  GiveToNobody(top_ / "nobodys" / "access.html");
  GiveToNobody(top_ / "nobodys" / "access.log");
  std::filesystem::create_symlink(top_ / "nobodys" / "access.html", own / "access.html");
  const std::filesystem::path nobodys_link = top_ / "nobodys" / "access.log";
  const struct {
    std::string args, message;
  } kCases[] = {
      {"--dir " + shared.string(),
       shared.string() + ": every user may write in the directory, and so lead its files to any"
                         " file root may write or read; a run works only in a directory that no"
                         " other user may write"},
      {"--dir " + group.string(),
       group.string() + ": the group nogroup may write in the directory, and so lead its files to"
                        " any file root may write or read; a run works only in a directory that"
                        " no other user may write"},
      {"--dir " + below.string(),
       below.string() + ": the directory above it, " + (top_ / "nobodys").string() +
           ", belongs to nobody, who could put another directory in its place: run it as nobody,"
           " or in a directory that only root can change"},
      {"--dir " + own.string(),
       (own / "access.html").string() + ": " + (top_ / "nobodys" / "access.html").string() +
           " is a symbolic link of nobody's; a run as root follows only links of its own and of"
           " root's"},
      {"--dir " + own.string() + " --log " + nobodys_link.string(),
       nobodys_link.string() +
           ": a symbolic link of nobody's; a run as root follows only links of its own and of"
           " root's"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const Outcome outcome = RunCli(c.args);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, "movrel-cli: " + c.message + "\n");
  }
  // Another user in root's directory, which everyone may write: refused the same way.
  const Outcome nobody = RunCli("--dir " + shared.string(), As::kNobody);
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_EQ(nobody.err, "movrel-cli: " + shared.string() +
                            ": the directory belongs to root; a run as nobody works only in a"
                            " directory of its own, as root could lead its files to any file it"
                            " may write or read: run it as root\n");
  ExpectSecretsUntouched();
  for (const auto& dir : {shared, group, below}) {
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"access.log", "movrel.mdb"}));
  }

  // A store linked into nobody's directory: its journal would be made there.
  const std::filesystem::path store = top_ / "nobodys" / "store";
  std::filesystem::create_directory(store);
  GiveToNobody(store);
  std::filesystem::rename(own / kDatabaseFileName, store / kDatabaseFileName);
  std::filesystem::create_symlink(store / kDatabaseFileName, own / kDatabaseFileName);
  std::filesystem::remove(own / "access.html");
  std::filesystem::remove(own / "access.csv");
  Outcome outcome = RunCli("--dir " + own.string());
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "movrel-cli: " + store.string() +
                             ": the directory belongs to nobody; a run as root works only in a"
                             " directory of its own, as nobody could lead its files to any file it"
                             " may write or read: run it as nobody\n");
  EXPECT_FALSE(std::filesystem::exists(own / "access.csv"));

  // Root's own directory, group-writable by root's own group, serving nobody's page: allowed.
  std::filesystem::remove(own / kDatabaseFileName);
  std::filesystem::rename(store / kDatabaseFileName, own / kDatabaseFileName);
  std::filesystem::permissions(own, std::filesystem::perms(0775));
  std::filesystem::remove(top_ / "nobodys" / "access.html");
  WriteFile(top_ / "nobodys" / "access.html", "old page\n");
  GiveToNobody(top_ / "nobodys" / "access.html");
  std::filesystem::create_symlink(top_ / "nobodys" / "access.html", own / "access.html");
  outcome = RunCli("--dir " + own.string());
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_NE(ReadFile(top_ / "nobodys" / "access.html").find("example.co.jp"), std::string::npos);
  EXPECT_EQ(Status(top_ / "nobodys" / "access.html").st_uid, kNobody);
  ExpectSecretsUntouched();
}

// The usual way to let one user update one file of a web directory: the file is theirs, the
// directory is not. The page is written into that file, which stays where and whose it is; a
// file they may not write, or a page they may not make there, fails naming it.
TEST_F(OwnershipTest, APageTheUserMayWriteInADirectoryTheyMayNotIsRewrittenInPlace) {
  const std::filesystem::path site = ProgramDirectory("site", As::kNobody);
  const std::filesystem::path web = top_ / "web";
  std::filesystem::create_directory(web);
  WriteFile(web / "access.html", std::string(3000, '#'));
  GiveToNobody(web / "access.html");
  std::filesystem::create_symlink(web / "access.html", site / "access.html");
  GiveToNobody(site / "access.html");
  const ino_t inode = Status(web / "access.html").st_ino;
  Outcome outcome = RunCli("--dir " + site.string(), As::kNobody);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  const std::string page = ReadFile(web / "access.html");
  EXPECT_NE(page.find("example.co.jp"), std::string::npos);
  EXPECT_EQ(page.find('#'), std::string::npos);
  EXPECT_EQ(Status(web / "access.html").st_ino, inode);
  EXPECT_EQ(Status(web / "access.html").st_uid, kNobody);
  EXPECT_TRUE(std::filesystem::is_symlink(site / "access.html"));
  EXPECT_EQ(Files(web), std::vector<std::string>{"access.html"});
  EXPECT_EQ(Files(site),
            (std::vector<std::string>{"access.csv", "access.html", "access.log", "movrel.mdb"}));

  ASSERT_EQ(::chown((web / "access.html").c_str(), 0, 0), 0);
  outcome = RunCli("--dir " + site.string(), As::kNobody);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "movrel-cli: " + (web / "access.html").string() +
                             ": cannot write: Permission denied\n");
  EXPECT_EQ(ReadFile(web / "access.html"), page);

  std::filesystem::remove(site / "access.html");
  std::filesystem::create_symlink(web / "new.html", site / "access.html");
  GiveToNobody(site / "access.html");
  outcome = RunCli("--dir " + site.string(), As::kNobody);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err,
            "movrel-cli: " + (web / "new.html").string() + ": cannot create: Permission denied\n");
  EXPECT_EQ(Files(web), std::vector<std::string>{"access.html"});
  EXPECT_EQ(Files(site),
            (std::vector<std::string>{"access.csv", "access.html", "access.log", "movrel.mdb"}));
}

}  // namespace
}  // namespace movrel
