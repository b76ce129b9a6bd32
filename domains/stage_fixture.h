// For the stage tests of domains/ and report/: a fresh database in a temporary directory, a
// recording progress and the context a stage is handed, plus small helpers to fill tables and
// read them back as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/stage.h"
#include "store/database.h"
#include "store/schema.h"
#include "testing/recording_progress.h"
#include "testing/temp_dir.h"

namespace movrel {

class StageFixture : public ::testing::Test {
 protected:
  StageFixture() : db_(OpenFresh(dir_)) {}

  // Every row of `sql`, its columns joined by "|" (a null shows as "NULL").
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    Statement statement(db_, sql);
    while (statement.Step()) {
      std::string row;
      for (int i = 0; i < statement.ColumnCount(); ++i) {
        if (i > 0) row += "|";
        row += statement.IsNull(i) ? "NULL" : std::string(statement.Text(i));
      }
      rows.push_back(row);
    }
    return rows;
  }

  void AddHostRow(std::string_view host, std::string_view logtime) {
    RowAppender rows(db_, "hosttmp", {"revhost", "logtime"});
    rows.Set(0, host);
    rows.Set(1, logtime);
    rows.Store();
  }

  void AddLogEntry(std::string_view host, std::string_view logtime) {
    RowAppender rows(db_, "accesslog", {"remotehost", "logtime"});
    rows.Set(0, host);
    rows.Set(1, logtime);
    rows.Store();
  }

  TempDir dir_;
  Database db_;
  RecordingProgress progress_;
  TextCodec codec_{"UTF-8"};
  RunReport report_;
  StageContext context_{dir_.path(), progress_, codec_, report_, {}};

 private:
  static Database OpenFresh(const TempDir& dir) {
    CreateDatabaseFile(dir / kDatabaseFileName);
    return Database::Open(dir / kDatabaseFileName);
  }
};

// The item bar's start and end pattern around `items`: Min 0, Max, Value 0 ... status cleared,
// Min 0, Max 100, Value 0.
inline std::vector<std::string> ItemLoop(int64_t max, std::vector<std::string> items) {
  std::vector<std::string> events = {"item.min=0", "item.max=" + std::to_string(max),
                                     "item.value=0"};
  events.insert(events.end(), items.begin(), items.end());
  for (const char* end : {"status=", "item.min=0", "item.max=100", "item.value=0"}) {
    events.push_back(end);
  }
  return events;
}

}  // namespace movrel
