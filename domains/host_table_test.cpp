#include "domains/host_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include "store/schema.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

using HostTableTest = StageTest;

constexpr char kHostRows[] =
    "select host, revhost, dom1, dom2, dom3, dom4, dom5, dom6, dom7, dom8, dom9, logtime"
    " from hosttmp order by rowid";

TEST_F(HostTableTest, OneRowPerHostWithReversedHostAndLabels) {
  AddLogEntry("www.example.co.jp", "2001-05-06 09:05:03");
  AddLogEntry("192.168.0.1", "2001-05-06 09:05:04");
  AddLogEntry("localhost", "2001-05-06 09:05:05");
  AddLogEntry("Mail.Example.COM", "2001-05-06 09:05:06");
  AddLogEntry("example.com.", "2001-05-06 09:05:07");
  AddLogEntry("a.b.c.d.e.f.g.h.i", "2001-05-06 09:05:08");
  AddLogEntry("a.b.c.d.e.f.g.h.i.j.k", "2001-05-06 09:05:09");  // more labels than columns
  AddLogEntry("", "2001-05-06 09:05:10");
  AddLogEntry("localhost", "2001-05-07 00:00:00");
  BuildHostTable(db_, context_);
  EXPECT_EQ(Rows(kHostRows),
            (std::vector<std::string>{
                "|.||||||||||NULL",
                "192.168.0.1|1.0.168.192.|1|0|168|192||||||NULL",
                "Mail.Example.COM|COM.Example.Mail.|COM|Example|Mail|||||||NULL",
                "a.b.c.d.e.f.g.h.i|i.h.g.f.e.d.c.b.a.|i|h|g|f|e|d|c|b|a|NULL",
                "a.b.c.d.e.f.g.h.i.j.k|k.j.i.h.g.f.e.d.c.b.a.|k|j|i|h|g|f|e|d|c|NULL",
                "example.com.|.com.example.||com|example|||||||NULL",
                "localhost|localhost.|localhost|||||||||NULL",  // two entries, one host
                "www.example.co.jp|jp.co.example.www.|jp|co|example|www||||||NULL",
            }));
  // Unfilled labels are empty text, never null.
  EXPECT_EQ(db_.QueryInteger("select count(*) from hosttmp where dom9 is null"), 0);
  EXPECT_EQ(db_.QueryInteger("select count(*) from hosttmp"),
            db_.QueryInteger("select count(distinct remotehost) from accesslog"));
  // The summary has every host's revhost, and hosttmp holds the marks of change now.
  EXPECT_EQ(db_.QueryInteger("select count(*) from hostsummary where revhost = ("
                             "select revhost from hosttmp where host = hostsummary.host)"),
            8);
  EXPECT_EQ(db_.QueryInteger("select count(*) from hostsummary where changed"), 0);
}

// A host whose entries went gets no row and keeps its mark, for stage 6 and the run's end; the
// hosts a failed run left in hosttmp are taken again, though nothing new came for them.
TEST_F(HostTableTest, HostsWithoutEntriesKeepTheirMarkAndAFailedRunsHostsComeBack) {
  AddLogEntry("a.example.com", "2001-05-06 09:05:03");
  AddLogEntry("gone.example.com", "2001-05-06 09:05:04");
  AddLogEntry("b.example.com", "2001-05-06 09:05:05");
  BuildHostTable(db_, context_);
  db_.Execute("delete from hosttmp where host = 'b.example.com'");
  // Another program's delete, as the triggers see it.
  OwnerRuns(File(kDatabaseFileName), "delete from accesslog where remotehost = 'gone.example.com'");
  progress_.Clear();
  BuildHostTable(db_, context_);
  EXPECT_EQ(Rows("select host from hosttmp order by rowid"),
            (std::vector<std::string>{"a.example.com"}));
  EXPECT_EQ(Rows("select host, hits from hostsummary where changed"),
            (std::vector<std::string>{"gone.example.com|0"}));
  EXPECT_EQ(progress_.events(),
            ItemLoopEvents(3, {"item.value=1", "status=ホスト情報抽出中(a.example.com)...",
                               "yield", "item.value=2",
                               "status=ホスト情報抽出中(gone.example.com)...", "yield"}));
}

// When few hosts changed, the summary's revhost is written only where it is not right: an
// owner's edit of it makes the host stale, and stage 3 puts it right again; every mark of a host
// in hosttmp is cleared, and a host whose entries went keeps its own. Three changed hosts of 5
// are most of them; of 10, their marks are cleared in one pass along the summary; of 30, through
// hosttmp.
TEST(HostTableMarksTest, FewChangedHostsGetTheirRevhostPutRightAndTheirMarksCleared) {
  for (const int hosts : {5, 10, 30}) {
    SCOPED_TRACE(hosts);
    StageFixture f;
    std::vector<std::string> summary;
    for (int i = 0; i < hosts; ++i) {
      const std::string label =
          std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i / 26);
      f.AddLogEntry(label + ".example.com", "2001-05-06 09:05:03");
      std::string row = label;
      row.append(".example.com|com.example.").append(label).append(".|1|0");
      if (i >= 3) summary.push_back(row);
    }
    BuildHostTable(f.db_, f.context_);
    f.db_.Execute("delete from hosttmp");
    OwnerRuns(f.File(kDatabaseFileName),
              "update hostsummary set revhost = 'x.' where host = 'a0.example.com';"
              " delete from accesslog where remotehost = 'c0.example.com'");
    f.AddLogEntry("b0.example.com", "2001-05-07 09:05:03");
    BuildHostTable(f.db_, f.context_);
    EXPECT_EQ(f.Rows("select host from hosttmp order by rowid"),
              (std::vector<std::string>{"a0.example.com", "b0.example.com"}));
    summary.insert(summary.begin(),
                   {"a0.example.com|com.example.a0.|1|0", "b0.example.com|com.example.b0.|2|0",
                    "c0.example.com|com.example.c0.|0|1"});
    std::sort(summary.begin(), summary.end());
    EXPECT_EQ(f.Rows("select host, revhost, hits, changed from hostsummary order by host"),
              summary);
  }
}

// The hosts stage 2 listed and those the summary marks are taken once each, in host order; the
// list is emptied and no host with entries keeps its mark. A listed host that has no row (an
// owner's delete with the triggers off) gives none. Three hosts of 14 take neither of the ways
// for many changed hosts.
TEST_F(HostTableTest, ListedAndMarkedHostsAreTakenOnceEach) {
  for (const char* host : {"a.example.com", "b.example.com", "c.example.com", "d.example.com"}) {
    AddLogEntry(host, "2001-05-06 09:05:03");
  }
  for (int i = 0; i < 10; ++i) AddLogEntry("e" + std::to_string(i) + ".example.com", "2001-05-06");
  BuildHostTable(db_, context_);
  db_.Execute("delete from hosttmp");
  db_.Execute(
      "insert into hostchanged values ('d.example.com'), ('b.example.com'), ('gone.example.com')");
  OwnerRuns(File(kDatabaseFileName),
            "update accesslog set logtime = '2001-05-06 09:05:04'"
            " where remotehost in ('b.example.com', 'c.example.com')");
  BuildHostTable(db_, context_);
  EXPECT_EQ(Rows("select host from hosttmp order by rowid"),
            (std::vector<std::string>{"b.example.com", "c.example.com", "d.example.com"}));
  EXPECT_EQ(Rows("select host, lasttime from hostsummary where changed or stale or"
                 " host = 'b.example.com'"),
            std::vector<std::string>{"b.example.com|2001-05-06 09:05:04"});
  EXPECT_EQ(db_.QueryInteger("select count(*) from hostchanged"), 0);
}

TEST_F(HostTableTest, ReplacesTheTableAndShowsEachHost) {
  AddHostRow("stale.", "2000-01-01 00:00:00");
  AddLogEntry("b.example.com", "2001-05-06 09:05:03");
  AddLogEntry("a.example.com", "2001-05-06 09:05:04");
  BuildHostTable(db_, context_);
  EXPECT_EQ(Rows("select host from hosttmp order by rowid"),
            (std::vector<std::string>{"a.example.com", "b.example.com"}));
  EXPECT_EQ(
      progress_.events(),
      ItemLoopEvents(3, {"item.value=1", "status=ホスト情報抽出中(a.example.com)...", "yield",
                         "item.value=2", "status=ホスト情報抽出中(b.example.com)...", "yield"}));
}

TEST_F(HostTableTest, EmptyLogGivesEmptyTableAndBarOfOne) {
  BuildHostTable(db_, context_);
  EXPECT_EQ(db_.QueryInteger("select count(*) from hosttmp"), 0);
  EXPECT_EQ(progress_.events(), ItemLoopEvents(1, {}));
}

}  // namespace
}  // namespace movrel
