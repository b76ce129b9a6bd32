// One complete run: open movrel.mdb, the seven stages in order, the work tables emptied, the
// database closed and compacted. Both front ends call this and nothing else of the core's run.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/stage.h"

namespace movrel {

struct RunOptions {
  // The program's directory: where access.log, movrel.mdb and the outputs are.
  std::filesystem::path directory;
  // The host names option; asked for every entry of stage 1. Empty means off.
  std::function<bool()> resolve_host_names;
  // The name server to ask ("IP:PORT"); empty for the system's resolver configuration.
  std::string name_server;
  // Whether names must be confirmed by their own addresses while the option is on. The
  // owner's setting (names = confirm in movrel.mdb's settings) turns it on as well.
  bool confirm_host_names = false;
  // Whether to wait for another run in the same directory to end rather than fail at once.
  bool wait_for_other_run = false;
  // The logs to read, in this order, as one log; empty for access.log in the directory.
  std::vector<std::filesystem::path> log_files{};
  // The sites whose vhost_combined lines are read, letter case and port ignored; empty reads
  // every line.
  std::vector<std::string> vhosts{};
  // Whether the report counts the robot-only domains that the page lists (the owner's settings
  // hide them otherwise): a lookup of the host summary per page line.
  bool count_robot_domains = false;
};

// Runs the whole pipeline on `progress`, holding the directory's RunLock throughout. Before it
// touches any file it fails with kFileRead unless the directory is one that nobody but the
// running user and root can change (RequireOwnDirectory), and so is the directory of the store
// where movrel.mdb is a link. Another run working there makes it fail at once with kBusy (or
// wait, if asked), before any file is touched. Throws Error at the first failure, leaving tables
// and files as they are, work files removed. A failed compaction is no failure: its description is
// in the report and on the status line. The report counts as skipped only the lines and records
// that no earlier run has read (see SkippedEntries::KeepOnlyAfter); the others are in their
// `read_before`.
RunReport RunPipeline(const RunOptions& options, Progress& progress);

}  // namespace movrel
