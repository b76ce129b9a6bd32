// Everything a stage needs, for a test: a program directory that deletes itself, a fresh
// movrel.mdb in it, a recording progress and the stage context over them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/stage.h"
#include "store/database.h"
#include "testing/recording_progress.h"
#include "testing/temp_dir.h"

namespace movrel {

class StageFixture {
 public:
  explicit StageFixture(const std::string& charset = "UTF-8");

  std::filesystem::path File(std::string_view name) const { return dir_ / name; }
  // The rows of `query`, each as its columns joined with "|" (a null shows as "NULL").
  std::vector<std::string> Rows(const std::string& query);
  // Adds a hosttmp row with only `revhost` and `logtime` set.
  void AddHostRow(std::string_view revhost, std::string_view logtime);
  // Adds an accesslog entry of `host` at `logtime`, unlike every other one it adds.
  void AddLogEntry(std::string_view host, std::string_view logtime);

  TempDir dir_;
  Database db_;
  RecordingProgress progress_;
  TextCodec codec_;
  RunReport report_;
  StageContext context_;

 private:
  int64_t log_entries_ = 0;
};

// The rows of `query` on `db`, each as its columns joined with "|" (a null shows as "NULL").
std::vector<std::string> QueryRows(Database& db, const std::string& query);
// The same on a connection of its own to the database file `db_file`.
std::vector<std::string> QueryRows(const std::filesystem::path& db_file, const std::string& query);
// Runs `sql` as another program would: on a connection of its own to `db_file`.
void OwnerRuns(const std::filesystem::path& db_file, const std::string& sql);
// Adds `rows` hosttmp rows of about 1 KB each, as an interrupted run leaves them: once a run
// clears them, the file has free space worth compacting.
void AddLeftOverWorkRows(Database& db, int rows);
// Expects the two reports of skipped entries to be equal in every field, each run included.
void ExpectSameSkipped(const SkippedEntries& a, const SkippedEntries& b, const std::string& what);
// The inode number of `path` (a failure of the test when it has none).
ino_t Inode(const std::filesystem::path& path);

// The same as a gtest fixture, for TEST_F.
class StageTest : public ::testing::Test, public StageFixture {};

// The item bar's start and end pattern around `items`: Min 0, Max, Value 0 ... status cleared,
// Min 0, Max 100, Value 0.
std::vector<std::string> ItemLoopEvents(int64_t max, std::vector<std::string> items);

}  // namespace movrel
