/*
 * Checks the hiding rules from their text to their effect. HideRule is tried alone on a table of
 * inputs, then Hides on rules given directly, and last Load and CountHiddenLines on settings and
 * domain rows in a database. The database cases matter because an owner's values reach the code
 * unchecked, so refusal has to happen on reading.
 */
#include "report/hidden_domains.h"

#include "store/settings.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

TEST(HideRuleTest, TakesHostSuffixesInLowerCase) {
  const struct {
    const char* given;
    const char* rule;  // or the error
  } kCases[] = {
      {"example.co.jp", "example.co.jp"},
      {"Example.CO.JP", "example.co.jp"},
      {".example.jp.", "example.jp"},
      {"xn--eckwd4c7c.jp", "xn--eckwd4c7c.jp"},
      {"jp", "jp"},
      {"", "no domain given"},
      {".", "no domain given"},
      {"example..jp", "a domain has no empty label"},
      {"..example.jp", "a domain has no empty label"},
      {"example.jp/", "a domain holds only letters, digits, '-' and '.'"},
      {"exa mple.jp", "a domain holds only letters, digits, '-' and '.'"},
      {"%.jp", "a domain holds only letters, digits, '-' and '.'"},
      {"例え.jp", "a domain holds only letters, digits, '-' and '.'"},
  };
  for (const auto& c : kCases) {
    std::string error;
    std::optional<std::string> rule = HideRule(c.given, error);
    // One column serves both outcomes: the rule when there is one, else the reason for refusing.
    EXPECT_EQ(rule ? *rule : error, c.rule) << c.given;
  }
}

TEST(HiddenDomainsTest, HidesOnLabelBoundariesWhateverTheCase) {
  const HiddenDomains hidden({"example.jp", "co.uk"});
  for (const char* domain :
       {"example.jp", "x.example.jp", "a.b.example.jp", "EXAMPLE.JP", "example.co.uk"}) {
    EXPECT_TRUE(hidden.Hides(domain)) << domain;
  }
  // 'jp' and 'uk' are endings of a rule, not domains under it, and 'example.jp.net' holds a rule
  // only at its front.
  for (const char* domain : {"badexample.jp", "example.jp.net", "jp", "co.ukx", "uk", ""}) {
    EXPECT_FALSE(hidden.Hides(domain)) << domain;
  }
  EXPECT_FALSE(HiddenDomains({}).Hides("example.jp"));
}

// An owner may write the setting with any SQLite tool: capitals and dots are read as the
// command line reads them, and a value that is no host suffix hides nothing.
TEST_F(StageTest, OwnersValuesAreReadAsRulesAndCounted) {
  db_.Execute(
      "insert into domain (domain, revdomain) values ('example.jp', 'jp.example'),"
      " ('www2.example.jp', 'jp.example.www2'), ('badexample.jp', 'jp.badexample'),"
      " ('example.org', 'org.example')");
  AddSetting(db_, kHideSetting, "example.jp");
  // A plain insert needs the setting table to exist, so AddSetting runs first.
  OwnerRuns(File("movrel.mdb"),
            "insert into setting values ('hide', 'EXAMPLE.ORG.'), ('hide', '%'),"
            " ('robots', 'example.jp')");
  const HiddenDomains hidden = HiddenDomains::Load(db_);
  EXPECT_TRUE(hidden.Hides("example.org"));
  EXPECT_FALSE(hidden.Hides("badexample.jp"));
  std::vector<std::string> counted;
  for (const HideRuleLines& rule : CountHiddenLines(db_)) {
    counted.push_back(rule.value + (rule.valid ? " " : " invalid ") + std::to_string(rule.lines));
  }
  // Values appear as stored, in byte order: '%', then capitals, then small letters. 'example.jp'
  // counts itself and www2.example.jp but not badexample.jp, and the 'robots' value is no rule.
  EXPECT_EQ(counted, (std::vector<std::string>{"% invalid 0", "EXAMPLE.ORG. 1", "example.jp 2"}));
}

TEST_F(StageTest, NoSettingTableHidesNothing) {
  EXPECT_TRUE(HiddenDomains::Load(db_).empty());
  EXPECT_TRUE(CountHiddenLines(db_).empty());
}

}  // namespace
}  // namespace movrel
