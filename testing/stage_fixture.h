// Everything a stage needs, for a test: a program directory that deletes itself, a fresh
// movrel.mdb in it, a recording progress and the stage context over them.
#pragma once

#include <string>
#include <vector>

#include "run/stage.h"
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

  TempDir dir_;
  Database db_;
  RecordingProgress progress_;
  TextCodec codec_;
  RunReport report_;
  StageContext context_;
};

}  // namespace movrel
