// Stages 1 and 2 prepare their lines on worker threads. Whatever the number of workers, every
// result must be the one the single-threaded path gives: the same access.csv, the same rows, the
// same report, the same calls to the progress display and to the name resolution, in order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "merge/csv_to_log.h"
#include "convert/log_to_csv.h"
#include "testing/fake_name_resolution.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

// Names for the addresses the log holds.
std::map<std::string, std::string> Names() {
  std::map<std::string, std::string> names;
  for (int i = 1; i <= 9; ++i) names["10.1.2." + std::to_string(i)] = "Host-" + std::to_string(i);
  return names;
}

std::string Line(int i, std::string_view host, std::string_view agent = "agent") {
  int hour = i / 3600 % 24, minute = i / 60 % 60, second = i % 60;
  char time[64];
  std::snprintf(time, sizeof time, "%02d/Oct/2000:%02d:%02d:%02d +0900", 1 + i / 86400, hour,
                minute, second);
  return std::string(host) + " - - [" + time + "] \"GET /p" + std::to_string(i % 7) +
         " HTTP/1.0\" 200 " + std::to_string(i % 5 == 0 ? 0 : i) + " \"-\" \"" +
         std::string(agent) + "\"";
}

// Several batches of lines, with every kind of line the stages treat apart.
std::string AwkwardLog(int lines, std::string_view odd_bytes) {
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n"};
  std::string log;
  for (int i = 0; i < lines; ++i) {
    // Times mostly rise but every 500 lines jump back, as rotated logs pasted together do.
    int t = i % 500 == 499 ? i / 3 : i;
    std::string line;
    switch (i % 23) {
      case 3:
        line = "broken line without fields";  // cannot be cut
        break;
      case 5:
        line = "   ";  // blank
        break;
      case 7:
        line = Line(t, "\"\"", "quoted \\\"agent\\\" inside");  // empty host, quotes
        break;
      case 11:
        line = Line(t, "www.EXAMPLE.com", std::string(300 + i % 3, 'x'));  // past 255 chars
        break;
      case 13:
        line = "h - - [bad time] \"GET / HTTP/1.0\" 200 1 \"-\" \"a\"";  // no date-time
        break;
      case 17:
        line = Line(t, "10.1.2." + std::to_string(i % 9 + 1), odd_bytes);
        break;
      default:
        line = Line(t, "host" + std::to_string(i % 40) + ".example.org");
    }
    log += line + ends[i % 4];
    if (i % 1000 == 999) log += "\n\n";
    if (i == lines / 2) log += Line(t, "big.example", std::string(1 << 20, 'y')) + "\r\n";
  }
  return log;
}

struct Intake {
  explicit Intake(int threads, const std::string& charset) : f(charset) {
    f.context_.worker_threads = threads;
    f.context_.name_resolution = &names;
  }

  void Run(const std::string& log, bool resolve) {
    WriteFile(f.File(kLogFileName), log);
    f.context_.resolve_host_names = [resolve] { return resolve; };
    ConvertLogToCsv(f.db_, f.context_);
    LoadCsvIntoLog(f.db_, f.context_);
  }

  std::vector<std::string> Store() {
    return f.Rows(
        "select typeof(remotehost), remotehost, remotelogname, remoteuser, logtime, request,"
        " status, bytessent, referer, useragent from accesslog order by 1, 2, 3, 4, 5, 6, 7, 8,"
        " 9, 10");
  }

  StageFixture f;
  FakeNameResolution names{Names()};
};

void ExpectSame(Intake& single, Intake& threaded) {
  EXPECT_EQ(ReadFile(single.f.File(kCsvFileName)), ReadFile(threaded.f.File(kCsvFileName)));
  EXPECT_TRUE(single.f.progress_.events() == threaded.f.progress_.events());
  EXPECT_EQ(single.names.prepared(), threaded.names.prepared());
  EXPECT_EQ(single.names.asked(), threaded.names.asked());
  EXPECT_EQ(single.Store(), threaded.Store());
  const RunReport &a = single.f.report_, &b = threaded.f.report_;
  EXPECT_EQ(a.log_entries, b.log_entries);
  EXPECT_EQ(a.new_entries, b.new_entries);
  EXPECT_EQ(a.held_through_record, b.held_through_record);
  EXPECT_EQ(a.address_entries, b.address_entries);
  EXPECT_EQ(a.host_names_resolved, b.host_names_resolved);
  ExpectSameSkipped(a.log_lines, b.log_lines, "log lines");
  ExpectSameSkipped(a.csv_records, b.csv_records, "csv records");
}

// Edits another program might make between runs: the same on both stores.
void EditStore(Database& db) {
  db.Execute("delete from accesslog where remotehost like 'host1%'");
  db.Execute("update accesslog set useragent = 'changed' where remotehost = 'host2.example.org'");
  // Equal to logged entries but for the type of one value: they must not hide those entries.
  db.Execute(
      "insert into accesslog select cast(remotehost as blob), remotelogname, remoteuser, logtime,"
      " request, status, bytessent, referer, useragent from accesslog"
      " where remotehost = 'host3.example.org'");
  db.Execute(
      "insert or ignore into accesslog select remotehost, remotelogname, remoteuser, logtime,"
      " request, status, bytessent, null, useragent from accesslog"
      " where remotehost = 'host4.example.org'");
}

TEST(WorkerThreadsTest, ThreadedIntakeEqualsTheSingleThreadedOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UTF-8", "caf\xc3\xa9 \xff stray"}, {"EUC-JP", "\xa5\xdb\xa5\xb9\xa5\xc8 \xff"}};
  for (const auto& [charset, odd_bytes] : cases) {
    SCOPED_TRACE(charset);
    const std::string first_log = AwkwardLog(9000, odd_bytes);
    const std::string second_log = first_log + AwkwardLog(3000, odd_bytes);
    Intake single(0, charset), threaded(3, charset);
    single.Run(first_log, true);
    threaded.Run(first_log, true);
    ExpectSame(single, threaded);
    EXPECT_GT(single.f.report_.log_lines.count, 0);
    EXPECT_GT(single.f.report_.csv_records.count, 0);
    EXPECT_GT(single.f.report_.new_entries, 0);
    EXPECT_LT(single.f.report_.new_entries, single.f.report_.log_entries);

    EditStore(single.f.db_);
    EditStore(threaded.f.db_);
    single.f.progress_.Clear();
    threaded.f.progress_.Clear();
    single.f.report_ = {};
    threaded.f.report_ = {};
    single.Run(second_log, false);
    threaded.Run(second_log, false);
    ExpectSame(single, threaded);
  }
}

}  // namespace
}  // namespace movrel
