// How movrel-cli words the core's failures (in English, the C locale).
#include "app/cli_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

namespace movrel {
namespace {

// Checks the exact messages that FailureText makes of the core's errors. The first test runs a
// table of failures in one directory: bare file names are joined to it, while absolute paths and
// subjects that are not files stay as they are. The second covers the hint about the group of a
// log under /var/log, where part of the text depends on the machine. Both set the C locale first,
// because the system's own words are part of the expected text.
TEST(FailureTextTest, NamesEveryFileByItsFullPathAndSaysWhatToDo) {
  std::setlocale(LC_ALL, "C");
  const std::filesystem::path dir = "/srv/movrel";
  const struct {
    Error failure;
    const char* expected;
  } cases[] = {
      {FileError(ErrorKind::kFileWrite, "access.html.tmp", "cannot create", EACCES),
       "/srv/movrel/access.html.tmp: cannot create: Permission denied"},
      {FileError(ErrorKind::kFileRead, "/home/o/logs/access.log", "cannot open", ENOENT),
       "/home/o/logs/access.log: cannot open: No such file or directory"},
      {Error(ErrorKind::kDatabase, "movrel.mdb", "no such column: logtime", "CREATE INDEX x"),
       "/srv/movrel/movrel.mdb: no such column: logtime (in: CREATE INDEX x)"},
      {Error(ErrorKind::kDatabaseMissing, "movrel.mdb",
             "no such file (create an empty one with movrel-cli --init)"),
       "/srv/movrel/movrel.mdb: no such file (create an empty one with movrel-cli --init --dir"
       " /srv/movrel)"},
      {Error(ErrorKind::kBusy, "", "another run is working in /srv/movrel"),
       "another run is working in /srv/movrel; with --wait a run waits for it to end instead"},
      // Not files: left as they are.
      {Error(ErrorKind::kResolver, "name server 127.0.0.1:9", "Could not contact DNS servers"),
       "name server 127.0.0.1:9: Could not contact DNS servers"},
  };
  // In the rows for a missing database and a busy directory the error's own detail is not printed:
  // FailureText words these two itself once a directory is known.
  for (const auto& c : cases) EXPECT_EQ(FailureText(c.failure, dir), c.expected);
  // Before a directory is chosen, names stay as the core gives them.
  EXPECT_EQ(FailureText(Error(ErrorKind::kFileRead, "HOME", "no home directory"), {}),
            "HOME: no home directory");
}

TEST(FailureTextTest, PermissionDeniedOnALogUnderVarLogNamesTheGroupThatMayReadIt) {
  std::setlocale(LC_ALL, "C");
  // The hint needs a failed read, EACCES and a path under /var/log/ together; the empty directory
  // changes nothing, as the path is absolute.
  const std::string text = FailureText(
      FileError(ErrorKind::kFileRead, "/var/log/apache2/access.log", "cannot open", EACCES), {});
  // Only the beginning is compared, since the group is looked up on the machine running the test,
  // with adm when none is found, and the user's name varies too.
  EXPECT_EQ(text.rfind("/var/log/apache2/access.log: cannot open: Permission denied; reading it"
                       " needs membership of the group ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(", then log in again)"), std::string::npos) << text;
  // Elsewhere, or another cause, no hint.
  EXPECT_EQ(LogGroupHint("/home/o/access.log"), "");
  // The path would earn the hint, but ENOENT does not, as joining a group cannot bring back a
  // missing file.
  EXPECT_EQ(FailureText(FileError(ErrorKind::kFileRead, "/var/log/nginx/access.log",
                                  "cannot open", ENOENT),
                        {}),
            "/var/log/nginx/access.log: cannot open: No such file or directory");
}

}  // namespace
}  // namespace movrel
