/*
 * Runs the access.html stage on a small registry and compares the page, the progress events and
 * the report with what the rows should give. The first cases fix the line format, the order and
 * the hiding of rows. The long table then writes twice with one change in between, to tell a page
 * that is kept from one that is written again. The last cases cover how the file is replaced:
 * through symbolic and hard links, after a failure, and when it is read-only.
 */
#include "report/link_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "report/hidden_domains.h"
#include "store/registry_changes.h"
#include "store/robot_agents.h"
#include "store/settings.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

class LinkListTest : public StageTest {
 protected:
  // Everything but the domain, lasttime and counter is fixed or built from the domain, so a test
  // can work out the whole line. revdomain stays null, as the page does not read it.
  void Register(std::string_view domain, std::string_view lasttime, int64_t counter = 1) {
    Statement insert(db_,
                     "insert into domain (domain, firsttime, lasttime, addr, title, comment,"
                     " counter) values (?1, '2001-05-01 00:00:00', ?2, 'http://www.' || ?1 || '/',"
                     " 'www.' || ?1, '', ?3)");
    insert.Bind({domain, lasttime, counter});
    insert.Step();
  }
  std::string Page() { return ReadFile(dir_ / kPageFileName); }
};

constexpr char kWorkedLine[] =
    "2001/05/05 23:59:59 - 2001/05/07 21:40:10 - 0004 - "
    "<a href=\"http://www.example.com/\">www.example.com</a> - <br>\r\n";

TEST_F(LinkListTest, WorkedExampleByteForByte) {
  // The values go by column position: domain, revdomain, firsttime, lasttime, addr, title,
  // comment, counter. The counter 4 comes out as 0004.
  db_.Execute(
      "insert into domain values ('example.com', 'com.example', '2001-05-05 23:59:59',"
      " '2001-05-07 21:40:10', 'http://www.example.com/', 'www.example.com', '', 4)");
  WriteLinkList(db_, context_);
  EXPECT_EQ(Page(), kWorkedLine);
  // The first argument is one more than the number of rows: 2 for this single row, 1 for an empty
  // registry or a page left alone.
  EXPECT_EQ(progress_.events(),
            ItemLoopEvents(2, {"status=HTML出力中(2001/05/07 21:40:10/http://www.example.com/)...",
                               "yield", "item.value=1"}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / kPageTmpFileName));
}

TEST_F(LinkListTest, NewestFirstAndEqualTimesByDomain) {
  Register("c.example", "2001-05-07 00:00:00");
  Register("b.example", "2001-05-09 00:00:00");
  // z goes in before a with the same lasttime, so a line for a that comes first shows the sort by
  // domain, not the order of insertion.
  Register("z.example", "2001-05-08 00:00:00");
  Register("a.example", "2001-05-08 00:00:00");
  WriteLinkList(db_, context_);
  auto line = [](std::string_view domain, std::string_view day) {
    return "2001/05/01 00:00:00 - 2001/05/" + std::string(day) + " 00:00:00 - 0001 - " +
           "<a href=\"http://www." + std::string(domain) + "/\">www." + std::string(domain) +
           "</a> - <br>\r\n";
  };
  EXPECT_EQ(Page(), line("b.example", "09") + line("a.example", "08") + line("z.example", "08") +
                        line("c.example", "07"));
}

TEST_F(LinkListTest, FieldsAsStoredNullsEmptyAndCounterOfFourDigitsOrMore) {
  db_.Execute(
      "insert into domain values ('x', null, '2001-05-05 23:59:59', '2001-05-07 21:40:10',"
      " 'http://www.example.com/', null, '<b>friend</b>', 123456),"
      " ('y', null, null, null, null, 'www.example.org', null, null)");
  WriteLinkList(db_, context_);
  // Row y comes last because SQLite takes null as the smallest value and the order is descending.
  // Its null counter gives no digits at all, not 0000, while 123456 keeps all six.
  EXPECT_EQ(Page(),
            "2001/05/05 23:59:59 - 2001/05/07 21:40:10 - 123456 - "
            "<a href=\"http://www.example.com/\"></a> - <b>friend</b><br>\r\n"
            " -  -  - <a href=\"\">www.example.org</a> - <br>\r\n");
  // Row y has neither lasttime nor addr, so only the slash between them is left.
  EXPECT_EQ(progress_.With("status=HTML").back(), "status=HTML出力中(/)...");
}

// A hidden domain keeps its row; the page is the one without it, and unhiding brings the line
// back with the row's figures.
TEST_F(LinkListTest, HiddenDomainsAreLeftOutOfThePageOnly) {
  Register("example.com", "2001-05-09 00:00:00", 7);
  Register("www2.example.jp", "2001-05-08 00:00:00");
  Register("badexample.jp", "2001-05-07 00:00:00");
  WriteLinkList(db_, context_);
  const std::string whole = Page();
  const std::vector<std::string> whole_events = progress_.events();
  // Offsets at which the second and third lines start. The lines run example.com, www2.example.jp,
  // badexample.jp, so hiding the first two must leave exactly the text from `third` on.
  const size_t second = whole.find("\r\n") + 2, third = whole.find("\r\n", second) + 2;

  AddSetting(db_, kHideSetting, "example.jp");
  AddSetting(db_, kHideSetting, "example.com");
  // The stage adds to the hidden count row by row, so a report left from the first run would spoil
  // the figures.
  report_ = {};
  WriteLinkList(db_, context_);
  EXPECT_EQ(Page(), whole.substr(third));
  EXPECT_EQ(report_.listed_domains, 1);
  EXPECT_EQ(report_.hidden_domains, 2);
  EXPECT_EQ(db_.QueryInteger("select count(*) from domain"), 3);

  RemoveSetting(db_, kHideSetting, "example.jp");
  RemoveSetting(db_, kHideSetting, "example.com");
  progress_.Clear();
  WriteLinkList(db_, context_);
  EXPECT_EQ(Page(), whole);
  // Equal events show that every row was written again: the rules are part of the page's shape, so
  // the record of the shorter page no longer fits.
  EXPECT_EQ(progress_.events(), whole_events);
}

// After a page is written, each change it may depend on: the next run writes exactly what a write
// from scratch gives, and leaves the file alone only when nothing it shows changed.
TEST_F(LinkListTest, PageIsLeftAsItIsOnlyWhileAWriteWouldGiveTheSameBytes) {
  const std::filesystem::path mdb = File("movrel.mdb");
  // Changes rows while the registry's triggers are dropped, all in one transaction. Such a change
  // must still cause a new page when it touched a row, and must not when it matched none.
  const auto in_a_stage = [&](const char* sql) {
    Transaction transaction(db_);
    DropRegistryTriggers(db_);
    db_.Execute(sql);
    CreateRegistryTriggers(db_);
    transaction.Commit();
  };
  // `setup` runs before the first write and `edit` between the two writes. `kept` says whether the
  // second write should leave the file alone.
  struct Case {
    const char* what;
    std::function<void()> setup, edit;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, true},
      {"an owner's new title",
       {},
       [&] { OwnerRuns(mdb, "update domain set title = '<b>B</b>' where domain = 'b.example'"); },
       false},
      {"an owner's update of what the page does not show",
       {},
       [&] { OwnerRuns(mdb, "update domain set revdomain = 'x', title = title"); },
       true},
      {"an owner's delete",
       {},
       [&] { OwnerRuns(mdb, "delete from domain where rowid = 2"); },
       false},
      {"an owner's insert", {}, [&] { Register("d.example", "2001-05-01 00:00:00"); }, false},
      {"a row deleted by a replace that fires no trigger",
       [&] {
         db_.Execute("alter table domain add column note text");
         db_.Execute("update domain set note = rowid");
         // With the unique index, giving row 2 the note 1 makes SQLite delete row 1 to settle the
         // conflict, by default without firing delete triggers. The row count in the page record
         // still tells: 3 recorded, 2 found.
         db_.Execute("create unique index domain_note on domain (note)");
       },
       [&] { OwnerRuns(mdb, "update or replace domain set note = 1 where rowid = 2"); }, false},
      {"a stage's update", {}, [&] { in_a_stage("update domain set counter = 5"); }, false},
      {"a stage that changed nothing",
       {},
       [&] { in_a_stage("update domain set counter = 5 where 0"); },
       true},
      {"a hiding rule", {}, [&] { AddSetting(db_, kHideSetting, "c.example"); }, false},
      {"robots hidden", {}, [&] { AddSetting(db_, kRobotsSetting, kRobotsHideValue); }, false},
      {"a changed host while robots are hidden",
       [&] { AddSetting(db_, kRobotsSetting, kRobotsHideValue); },
       [&] { AddLogEntry("www.b.example", "2001-05-09 00:00:00"); }, false},
      {"robot-only domains counted", {}, [&] { context_.count_robot_domains = true; }, false},
      {"an edit while a trigger was gone, before a run",
       {},
       [&] {
         // The edit happens with no trigger to notice it, and EnsureRegistryChanges then runs as
         // it would before a run. The old page must not pass as current.
         OwnerRuns(mdb, "drop trigger page_edited; update domain set comment = 'new'");
         EnsureRegistryChanges(db_, false);
       },
       false},
      {"the page deleted", {}, [&] { std::filesystem::remove(File(kPageFileName)); }, false},
      {"the page edited to the same length",
       {},
       [&] {
         // The page starts with the year 2001, so this changes one byte and keeps the length. Only
         // the digest can tell the two apart.
         std::string page = Page();
         page[0] = '1';
         WriteFile(File(kPageFileName), page);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db_.Execute("drop index if exists domain_note");
    // In an emptied table SQLite numbers rows from 1 again, so `rowid = 2` in the cases is
    // b.example. The added note column stays, which is why only one case may add it.
    db_.Execute("delete from domain");
    db_.Execute("drop table if exists setting");
    Register("a.example", "2001-05-09 00:00:00");
    Register("b.example", "2001-05-08 00:00:00");
    Register("c.example", "2001-05-07 00:00:00");
    // The context is shared by all cases, and one of them turns this on in its edit.
    context_.count_robot_domains = false;
    if (c.setup) c.setup();
    // A host still marked as changed would force a write whenever robots matter. Clearing the
    // marks here leaves the edit as the only possible cause.
    db_.Execute("update hostsummary set changed = 0 where changed");
    WriteLinkList(db_, context_);
    if (c.edit) c.edit();
    progress_.Clear();
    report_ = {};
    WriteLinkList(db_, context_);
    const std::string page = Page();
    const RunReport report = report_;
    // WriteRows yields once for each listed row, and every case leaves some listed, so no yield
    // means that no page was written.
    EXPECT_EQ(progress_.With("yield").empty(), c.kept);
    if (c.kept) {
      EXPECT_EQ(progress_.events(), ItemLoopEvents(1, {}));
    }
    // Without its record the page has to be written from scratch. The result is the measure for
    // the second run, whether that run kept the page or wrote it.
    db_.Execute("delete from pagewritten");
    report_ = {};
    WriteLinkList(db_, context_);
    EXPECT_EQ(page, Page());
    EXPECT_EQ(report.listed_domains, report_.listed_domains);
    EXPECT_EQ(report.hidden_domains, report_.hidden_domains);
  }
}

TEST(FourDigitCounterTest, PadsToFourDigits) {
  EXPECT_EQ(FourDigitCounter(0), "0000");
  EXPECT_EQ(FourDigitCounter(7), "0007");
  EXPECT_EQ(FourDigitCounter(42), "0042");
  EXPECT_EQ(FourDigitCounter(9999), "9999");
  EXPECT_EQ(FourDigitCounter(12345), "12345");
  // The sign is not one of the four digits: the magnitude 5 is padded to 0005 and the minus goes
  // in front.
  EXPECT_EQ(FourDigitCounter(-5), "-0005");
}

TEST_F(LinkListTest, EmptyRegistryGivesEmptyPage) {
  // With no rows the old list must still give way to an empty file, not stay behind or be removed.
  WriteFile(dir_ / kPageFileName, "old list\r\n");
  WriteLinkList(db_, context_);
  EXPECT_EQ(Page(), "");
  EXPECT_EQ(progress_.events(), ItemLoopEvents(1, {}));
}

TEST_F(LinkListTest, PageIsWrittenInTheLocaleCharset) {
  const TextCodec euc_jp("EUC-JP");
  StageContext context{dir_.path(), progress_, euc_jp, report_, {}};
  db_.Execute(
      "insert into domain values ('example.jp', null, '2001-05-05 23:59:59',"
      " '2001-05-07 21:40:10', 'http://www.example.jp/', '日本', '', 1)");
  WriteLinkList(db_, context);
  // The title is two characters of two bytes each in EUC-JP. The rest of the line is ASCII, which
  // has the same bytes there.
  EXPECT_EQ(Page(),
            "2001/05/05 23:59:59 - 2001/05/07 21:40:10 - 0001 - "
            "<a href=\"http://www.example.jp/\">\xC6\xFC\xCB\xDC</a> - <br>\r\n");
}

TEST_F(LinkListTest, FailureInsideTheStageLeavesTheOldPageWhole) {
  Register("example.com", "2001-05-07 00:00:00");
  WriteFile(dir_ / kPageFileName, "old list\r\n");
  std::filesystem::create_directory(dir_ / kPageTmpFileName);  // the new page cannot be made
  EXPECT_THROW(WriteLinkList(db_, context_), Error);
  EXPECT_EQ(Page(), "old list\r\n");
  // The directory was there before the stage ran, so cleaning up after the failure must not take
  // it away.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / kPageTmpFileName));
}

TEST_F(LinkListTest, LinkedPageIsReplacedWhereItLivesWithItsPermissions) {
  Register("example.com", "2001-05-07 00:00:00");
  const std::filesystem::path site = dir_ / "site";
  std::filesystem::create_directory(site);
  WriteFile(site / "links.html", "old list\r\n");
  // 0640 differs from the 0644 that the common umask of 022 would give a new file, so finding it
  // again points to bits taken from the old page.
  std::filesystem::permissions(site / "links.html", std::filesystem::perms(0640));
  std::filesystem::create_symlink(site / "links.html", dir_ / kPageFileName);
  WriteLinkList(db_, context_);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / kPageFileName));
  EXPECT_NE(ReadFile(site / "links.html").find("http://www.example.com/"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(site / "links.html").permissions(),
            std::filesystem::perms(0640));
  EXPECT_FALSE(std::filesystem::exists(site / "links.html.tmp"));
}

// The page where the owner's link points, made there the first time: the link stays, the page is
// a regular file with the umask's mode.
TEST_F(LinkListTest, LinkToAPageNotYetMadeGetsThePageAtItsTarget) {
  Register("example.com", "2001-05-07 00:00:00");
  const std::filesystem::path site = dir_ / "site";
  std::filesystem::create_directory(site);
  // Relative, through a second link, as `ln -s` makes them.
  std::filesystem::create_symlink("site", dir_ / "www");
  std::filesystem::create_symlink("www/links.html", dir_ / kPageFileName);
  // Under this umask a file created with 0666 gets 0640, the mode expected below. The umask
  // belongs to the whole process, so it is put back for the other tests.
  const mode_t old_mask = ::umask(027);
  WriteLinkList(db_, context_);
  ::umask(old_mask);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / kPageFileName));
  // symlink_status does not follow links, so this proves a real file at the target and not one
  // more link. The test stops here on failure, since the checks after it read that file.
  ASSERT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(site / "links.html")));
  EXPECT_NE(ReadFile(site / "links.html").find("http://www.example.com/"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(site / "links.html").permissions(),
            std::filesystem::perms(0640));
  EXPECT_FALSE(std::filesystem::exists(site / "links.html.tmp"));
}

// A page made once with ln: every name keeps seeing the page, on every run, shorter or longer.
TEST_F(LinkListTest, HardLinkedPageIsRewrittenInPlace) {
  const std::filesystem::path site = dir_ / "site";
  std::filesystem::create_directory(site);
  // Longer than the page that replaces it, so any '#' left over would show that the file was not
  // cut to its new length.
  WriteFile(dir_ / kPageFileName, std::string(5000, '#'));
  std::filesystem::permissions(dir_ / kPageFileName, std::filesystem::perms(0604));
  std::filesystem::create_hard_link(dir_ / kPageFileName, site / "links.html");
  // The inode number identifies the file itself: it stays the same when the page is rewritten in
  // place and changes when a new file is renamed over it.
  const auto inode = [](const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
  };
  const ino_t before = inode(dir_ / kPageFileName);
  Register("example.com", "2001-05-07 00:00:00");
  WriteLinkList(db_, context_);
  const std::string one = ReadFile(site / "links.html");
  EXPECT_EQ(one.find('#'), std::string::npos);
  EXPECT_NE(one.find("http://www.example.com/"), std::string::npos);
  for (int i = 0; i < 100; ++i)
    Register("d" + std::to_string(i) + ".example", "2001-05-08 00:00:00");
  // This time the page grows. The hundred new rows are a day newer than example.com, so its line
  // moves to the end and the first page must be the tail of the second.
  WriteLinkList(db_, context_);
  const std::string many = ReadFile(site / "links.html");
  EXPECT_GT(many.size(), one.size());
  EXPECT_EQ(many.rfind(one), many.size() - one.size());  // the oldest, last
  EXPECT_EQ(Page(), many);
  EXPECT_EQ(inode(dir_ / kPageFileName), before);
  EXPECT_EQ(std::filesystem::hard_link_count(site / "links.html"), 2u);
  EXPECT_EQ(std::filesystem::status(site / "links.html").permissions(),
            std::filesystem::perms(0604));
  EXPECT_FALSE(std::filesystem::exists(dir_ / kPageTmpFileName));
}

TEST_F(LinkListTest, ReadOnlyPageEndsTheStageWithAClearError) {
  WriteFile(dir_ / kPageFileName, "old list\r\n");
  // No write bit is left for anyone, so even root, whom access() lets through, is refused by the
  // check of the mode. Both checks give this same message.
  std::filesystem::permissions(dir_ / kPageFileName, std::filesystem::perms::owner_read);
  try {
    WriteLinkList(db_, context_);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kFileWrite);
    EXPECT_STREQ(error.what(), "access.html: cannot write: Permission denied");
  }
  EXPECT_EQ(Page(), "old list\r\n");
  // The refusal comes before the ItemLoop is made, so progress has nothing to show.
  EXPECT_TRUE(progress_.events().empty());
}

}  // namespace
}  // namespace movrel
