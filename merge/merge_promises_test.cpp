/*
 * Merges a small CSV file into a fresh store for each test, then edits the store and compares the
 * fault texts of the two promise checks word for word, empty text meaning that no fault was found.
 * The hits, times, line numbers and record counts expected below all follow from kCsv, so a change
 * to that text changes them too.
 */
#include "merge/merge_promises.h"

#include <gtest/gtest.h>

#include "files/text_file.h"
#include "merge/csv_to_log.h"
#include "store/host_summary.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

std::string CsvLine(std::string_view host, std::string_view time = "10/Oct/2000 13:55:36") {
  return "\"" + std::string(host) + "\",\"-\",\"-\",\"" + std::string(time) +
         "\",\"GET / HTTP/1.0\",200,2326,\"-\",\"agent\"\r\n";
}

const std::string kCsv = CsvLine("a") + CsvLine("b") + "\"broken\r\n" +
                         CsvLine("a", "11/Oct/2000 13:55:36") + CsvLine("c");

// A store and summary as a merge of kCsv leaves them, with the file remembered.
class MergePromisesTest : public StageTest {
 protected:
  void SetUp() override {
    WriteFile(File(kCsvFileName), kCsv);
    LoadCsvIntoLog(db_, context_);
    // MergedPrefixFault returns empty text when no file is remembered, so without this check a
    // merge that remembered nothing would pass the tests that expect no fault.
    ASSERT_EQ(Rows("select lines, records from mergedcsv"), std::vector<std::string>{"5|4"});
  }
  std::string SummaryFault() { return HostSummaryFault(db_); }
  std::string PrefixFault() { return MergedPrefixFault(db_, File(kCsvFileName), codec_); }
};

TEST_F(MergePromisesTest, AMergeKeepsBoth) {
  EXPECT_EQ(SummaryFault(), "");
  EXPECT_EQ(PrefixFault(), "");
  // An owner's edits through the triggers keep them too.
  db_.Execute("delete from accesslog where remotehost = 'b'");
  // The host is a blob and the time an integer, so this holds only while the summary's triggers
  // and HostSummaryFault both read them as text.
  db_.Execute(
      "insert into accesslog values (cast('d' as blob), '-', '-', 20001010, 'GET', 2.5, 1, '-', "
      "'-')");
  EXPECT_EQ(SummaryFault(), "");
  EXPECT_EQ(PrefixFault(), "");
}

TEST_F(MergePromisesTest, NamesAHostWhoseFiguresAreNotItsEntries) {
  const struct {
    const char* edit;
    const char* fault;
  } kCases[] = {
      {"update hostsummary set hits = 3 where host = 'a'",
       "hostsummary: host 'a' has 3 hits, 2000-10-10 13:55:36 to 2000-10-11 13:55:36, its"
       " entries 2 hits, 2000-10-10 13:55:36 to 2000-10-11 13:55:36"},
      {"update hostsummary set lasttime = '2000-10-10 13:55:36' where host = 'a'",
       "hostsummary: host 'a' has 2 hits, 2000-10-10 13:55:36 to 2000-10-10 13:55:36, its"
       " entries 2 hits, 2000-10-10 13:55:36 to 2000-10-11 13:55:36"},
      {"drop trigger hostsummary_dropped; delete from hostsummary where host = 'c'",
       "hostsummary: host 'c' has no row, its entries 1 hits, 2000-10-10 13:55:36 to"
       " 2000-10-10 13:55:36"},
      {"drop trigger hostsummary_delete; delete from accesslog where remotehost = 'c'",
       "hostsummary: host 'c' has 1 hits, 2000-10-10 13:55:36 to 2000-10-10 13:55:36 and no"
       " entries"},
      // A stale host's figures are not trusted, whatever they are.
      {"update hostsummary set hits = 9, stale = 1 where host = 'a'", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.edit);
    // Never committed, so the edit is rolled back before the next case, dropped triggers included.
    Transaction transaction(db_);
    db_.Execute(c.edit);
    EXPECT_EQ(SummaryFault(), c.fault);
  }
}

TEST_F(MergePromisesTest, NamesARecordOfTheRememberedFileThatIsNotStored) {
  const struct {
    const char* edit;
    const char* fault;
  } kCases[] = {
      {"drop trigger hostsummary_delete; delete from accesslog where remotehost = 'c'",
       "mergedcsv: the record on line 5 of the remembered file is not stored"},
      {"update mergedcsv set records = 5",
       "mergedcsv: the remembered file has 5 lines and 5 records, its bytes 5 lines and 4 records"},
      // Another file, or none, is not trusted, so nothing is promised of it.
      {"update mergedcsv set digest = 'other'", ""},
      {"delete from accesslog where remotehost = 'c'", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.edit);
    Transaction transaction(db_);
    db_.Execute(c.edit);
    EXPECT_EQ(PrefixFault(), c.fault);
  }
}

}  // namespace
}  // namespace movrel
