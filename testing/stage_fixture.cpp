/*
 * Builds the database and context a stage test runs on, fills its tables with rows, and reads
 * results back as plain strings that tests can compare. The fixture's own methods work on its open
 * connection, while the helpers that take a file path open a second one, as a separate program
 * would.
 */
#include "testing/stage_fixture.h"

#include <sys/stat.h>

#include "store/schema.h"

namespace movrel {
namespace {

Database FreshDatabase(const TempDir& dir) {
  CreateDatabaseFile(dir / kDatabaseFileName);
  return Database::Open(dir / kDatabaseFileName);
}

}  // namespace

// Members are built in the order the class declares them: dir_ must exist before the database file
// is made in it, and context_ comes last because it is made from the others.
StageFixture::StageFixture(const std::string& charset)
    : db_(FreshDatabase(dir_)),
      codec_(charset),
      context_{dir_.path(), progress_, codec_, report_, {}} {}

std::vector<std::string> StageFixture::Rows(const std::string& query) {
  return QueryRows(db_, query);
}

std::vector<std::string> QueryRows(Database& db, const std::string& query) {
  std::vector<std::string> rows;
  Statement statement(db, query);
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

void StageFixture::AddHostRow(std::string_view revhost, std::string_view logtime) {
  RowAppender rows(db_, "hosttmp", {"revhost", "logtime"});
  rows.Set(0, revhost);
  rows.Set(1, logtime);
  rows.Store();
}

void StageFixture::AddLogEntry(std::string_view host, std::string_view logtime) {
  std::vector<std::string> columns;
  for (const LogColumn& column : kLogColumns) columns.emplace_back(column.name);
  RowAppender rows(db_, "accesslog", columns);
  // Every entry differs in its request, so that no two are equal even at the same second.
  const std::string request = "GET /" + std::to_string(++log_entries_) + " HTTP/1.0";
  // The values stand in the order of kLogColumns: host is remotehost, logtime is fourth, the
  // request fifth, then status 200 and 0 bytes sent. A column added there needs a value here and a
  // higher loop bound below.
  const BoundValue values[] = {host,         "-",        "-", logtime, std::string_view(request),
                               int64_t{200}, int64_t{0}, "-", "-"};
  for (int i = 0; i < 9; ++i) rows.Set(i, values[i]);
  rows.Store();
}

// With max 2 and the items "item.value=1" and "item.value=2" this gives nine events: three to
// open, the two items, four to close. The texts must match what RecordingProgress writes, letter
// for letter.
std::vector<std::string> ItemLoopEvents(int64_t max, std::vector<std::string> items) {
  std::vector<std::string> events = {"item.min=0", "item.max=" + std::to_string(max),
                                     "item.value=0"};
  events.insert(events.end(), items.begin(), items.end());
  for (const char* end : {"status=", "item.min=0", "item.max=100", "item.value=0"}) {
    events.push_back(end);
  }
  return events;
}

std::vector<std::string> QueryRows(const std::filesystem::path& db_file, const std::string& query) {
  Database db = Database::Open(db_file);
  return QueryRows(db, query);
}

void OwnerRuns(const std::filesystem::path& db_file, const std::string& sql) {
  Database owner = Database::Open(db_file);
  owner.Execute(sql);
  owner.Close();
}

ino_t Inode(const std::filesystem::path& path) {
  // Zeroed at the start, since a failed EXPECT_EQ lets the function go on and return st_ino.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

void ExpectSameSkipped(const SkippedEntries& a, const SkippedEntries& b, const std::string& what) {
  EXPECT_EQ(a.count, b.count) << what;
  EXPECT_EQ(a.first_line, b.first_line) << what;
  EXPECT_EQ(a.first_file, b.first_file) << what;
  EXPECT_EQ(a.first_reason, b.first_reason) << what;
  // ASSERT_EQ returns from this function when the lengths differ, so the loop never indexes past
  // the end of b.runs.
  ASSERT_EQ(a.runs.size(), b.runs.size()) << what;
  for (size_t i = 0; i < a.runs.size(); ++i) {
    EXPECT_EQ(a.runs[i].after, b.runs[i].after) << what << " run " << i;
    EXPECT_EQ(a.runs[i].count, b.runs[i].count) << what << " run " << i;
    EXPECT_EQ(a.runs[i].first_line, b.runs[i].first_line) << what << " run " << i;
    EXPECT_EQ(a.runs[i].first_file, b.runs[i].first_file) << what << " run " << i;
    EXPECT_EQ(a.runs[i].first_reason, b.runs[i].first_reason) << what << " run " << i;
  }
}

void AddLeftOverWorkRows(Database& db, int rows) {
  // 500 random bytes in hex make 1000 characters a row, and distinct revhost values in practice.
  // The recursive query counts from 1 up to rows, so 3 yields i = 1, 2, 3 and three inserts from
  // one statement.
  db.Execute(
      "insert into hosttmp (revhost, logtime) select hex(randomblob(500)), '2001-01-01 00:00:00'"
      " from (with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(rows) + ") select i from n)");
}

}  // namespace movrel
