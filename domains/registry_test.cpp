/*
 * These tests fill domaintmp and the registry by SQL, run RegisterNewDomains and compare what the
 * registry then holds with expected text rows. The first test also compares the full list of
 * progress events and runs the stage twice over the same input. The last test needs no database
 * and calls the escaping and link helpers directly.
 */
#include "domains/registry.h"

#include "testing/stage_fixture.h"

namespace movrel {
namespace {

class RegistryTest : public StageTest {
 protected:
  // Stores the domains exactly as listed, repeats and order included, so that dropping duplicates
  // and sorting is left to the stage.
  void AddDerived(std::initializer_list<const char*> domains) {
    for (const char* domain : domains) {
      Statement insert(db_, "insert into domaintmp (domain) values (?1)");
      insert.Bind({std::string_view(domain)});
      insert.Step();
    }
  }
  // Rowid order is the order of insertion here, so the expected rows also fix the order in which
  // the stage adds them.
  std::vector<std::string> Registry() {
    return Rows(
        "select domain, revdomain, firsttime, lasttime, addr, title, comment, typeof(comment),"
        " counter from domain order by rowid");
  }
};

TEST_F(RegistryTest, AddsOnlyNewDomainsInOrder) {
  // The columns left out here stay null, so a value the stage wrote into this registered row would
  // show in the comparison.
  db_.Execute(
      "insert into domain (domain, addr, title, comment) values"
      " ('example.com', 'http://mine/', 'Mine', '<b>friend</b>')");
  AddDerived(
      {"example.com", "example.org", "example.com", "example.co.jp", "example.net", "example.com"});
  RegisterNewDomains(db_, context_);
  EXPECT_EQ(Registry(), (std::vector<std::string>{
                            "example.com|NULL|NULL|NULL|http://mine/|Mine|<b>friend</b>|text|NULL",
                            "example.co.jp|jp.co.example|2000-01-01 00:00:00|2000-01-01 00:00:00|"
                            "http://www.example.co.jp/|www.example.co.jp||text|NULL",
                            "example.net|net.example|2000-01-01 00:00:00|2000-01-01 00:00:00|"
                            "http://www.example.net/|www.example.net||text|NULL",
                            "example.org|org.example|2000-01-01 00:00:00|2000-01-01 00:00:00|"
                            "http://www.example.org/|www.example.org||text|NULL",
                        }));
  // The bar's maximum is one more than the number of new domains: three give 4 here, and none
  // gives 1 in the second run.
  EXPECT_EQ(
      progress_.events(),
      ItemLoopEvents(4, {"status=Webサイト情報捏造中(example.co.jp)...", "yield", "item.value=1",
                         "status=Webサイト情報捏造中(example.net)...", "yield", "item.value=2",
                         "status=Webサイト情報捏造中(example.org)...", "yield", "item.value=3"}));

  progress_.Clear();
  RegisterNewDomains(db_, context_);  // the same domaintmp again adds nothing
  EXPECT_EQ(db_.QueryInteger("select count(*) from domain"), 4);
  EXPECT_EQ(progress_.events(), ItemLoopEvents(1, {}));
}

TEST_F(RegistryTest, OwnersRowsBlockTheirDomainWhateverTheirCaseAndNullsBlockNothing) {
  // In SQL, "x not in (...)" is never true once the list holds a null, so with such a test this
  // one row would stop every addition; example.com must still get in.
  db_.Execute("insert into domain (domain, title) values (null, 'emptied by the owner')");
  db_.Execute("insert into domain (domain, title) values ('Example.ORG', 'added by the owner')");
  AddDerived({"example.com", "example.org"});
  RegisterNewDomains(db_, context_);
  // Example.ORG keeps its spelling and still blocks example.org, so the match ignores case.
  EXPECT_EQ(Rows("select domain from domain where domain is not null order by rowid"),
            (std::vector<std::string>{"Example.ORG", "example.com"}));
}

TEST_F(RegistryTest, MarkupInADomainIsEscapedInAddressAndTitle) {
  AddDerived({"<script>alert(1)</script>.com", "a&b\"'.com"});
  RegisterNewDomains(db_, context_);
  // The domain column keeps the raw text; escaping applies to addr and title, and the "&" of a
  // written entity is not escaped again.
  EXPECT_EQ(Rows("select domain, addr, title from domain order by domain"),
            (std::vector<std::string>{
                "<script>alert(1)</script>.com|"
                "http://www.&lt;script&gt;alert(1)&lt;/script&gt;.com/|"
                "www.&lt;script&gt;alert(1)&lt;/script&gt;.com",
                "a&b\"'.com|http://www.a&amp;b&quot;&#39;.com/|www.a&amp;b&quot;&#39;.com",
            }));
  // The progress line is plain text and shows the domain itself.
  EXPECT_EQ(progress_.With("status=Webサイト情報捏造中(<script>").size(), 1u);
}

// A domain that begins with "www." is linked as it is, without a second "www." before it; only
// a name that merely starts with the letters, as www2, gets one.
TEST_F(RegistryTest, DomainBeginningWithWwwGetsNoSecondWww) {
  // A registered domain keeps its link and title, a doubled "www." included: they are the owner's.
  db_.Execute(
      "insert into domain (domain, addr, title) values"
      " ('www.example.de', 'http://www.www.example.de/', 'www.www.example.de')");
  AddDerived(
      {"www.example.fr", "example.fr", "www.example.co.jp", "www2.example.fr", "www.example.de"});
  RegisterNewDomains(db_, context_);
  EXPECT_EQ(Rows("select domain, addr, title from domain order by domain"),
            (std::vector<std::string>{
                "example.fr|http://www.example.fr/|www.example.fr",
                "www.example.co.jp|http://www.example.co.jp/|www.example.co.jp",
                "www.example.de|http://www.www.example.de/|www.www.example.de",
                "www.example.fr|http://www.example.fr/|www.example.fr",
                "www2.example.fr|http://www.www2.example.fr/|www.www2.example.fr",
            }));
}

TEST(EscapeMarkupTest, OrdinaryNamesStayAsTheyAre) {
  EXPECT_EQ(EscapeMarkup("www.example-1.co.jp"), "www.example-1.co.jp");
  EXPECT_EQ(EscapeMarkup("東京.jp"), "東京.jp");
  EXPECT_EQ(EscapeMarkup("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
  EXPECT_EQ(LinkAddress(".example.info"), "http://www..example.info/");
  EXPECT_EQ(LinkTitle(".example.info"), "www..example.info");
}

}  // namespace
}  // namespace movrel
