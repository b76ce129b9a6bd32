#include "testing/stage_fixture.h"

#include "store/schema.h"

namespace movrel {
namespace {

Database FreshDatabase(const TempDir& dir) {
  CreateDatabaseFile(dir / kDatabaseFileName);
  return Database::Open(dir / kDatabaseFileName);
}

}  // namespace

StageFixture::StageFixture(const std::string& charset)
    : db_(FreshDatabase(dir_)),
      codec_(charset),
      context_{dir_.path(), progress_, codec_, report_, {}} {}

std::vector<std::string> StageFixture::Rows(const std::string& query) {
  std::vector<std::string> rows;
  Statement statement(db_, query);
  while (statement.Step()) {
    std::string row;
    for (int i = 0; i < statement.ColumnCount(); ++i) {
      if (i > 0) row += '|';
      row += statement.IsNull(i) ? std::string("NULL") : std::string(statement.Text(i));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace movrel
