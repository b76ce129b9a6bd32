/*
 * Checks a domain's first visit, last visit and count from stored log entries through to the
 * rewritten registry row and the progress events. Entries are stored first, then stage 3 gives the
 * host summary its reversed names, and after that the prefix range can find a domain's hosts.
 * Expected figures are written out by hand for a few chosen names. For a grid of awkward labels
 * they come from slower LIKE queries over a plain table with one row per entry, which does not
 * depend on the summary.
 */
#include "domains/domain_stats.h"

#include <random>
#include <string_view>
#include <utility>

#include "domains/host_table.h"
#include "domains/reverse_labels.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

class DomainStatsTest : public StageTest {
 protected:
  // The row starts with the default times and the fixed texts a, t and c, so a test can see that
  // stage 6 leaves the address, title and comment as they were.
  void Register(std::string_view domain) {
    Statement insert(db_,
                     "insert into domain (domain, firsttime, lasttime, addr, title, comment)"
                     " values (?1, '2000-01-01 00:00:00', '2000-01-01 00:00:00', 'a', 't', 'c')");
    insert.Bind({domain});
    insert.Step();
  }
  // The hosts of the stored entries go to hosttmp as stage 3 puts them there.
  void BuildHosts() {
    BuildHostTable(db_, context_);
    // Stage 3 reports progress too; dropping its events leaves only those of stage 6 to compare.
    progress_.Clear();
  }
  std::vector<std::string> Stats() {
    return Rows(
        "select domain, firsttime, lasttime, counter, addr, title, comment from domain"
        " order by domain");
  }
};

TEST_F(DomainStatsTest, FirstLastAndCountOverTheDomainAndEveryNameBelowIt) {
  AddLogEntry("www.example.com", "2001-05-06 09:05:03");
  AddLogEntry("www.example.com", "2001-05-07 21:40:10");
  AddLogEntry("example.com", "2001-05-06 12:00:00");
  AddLogEntry("WWW.EXAMPLE.COM", "2001-05-05 23:59:59");
  AddLogEntry("myexample.com", "2001-05-08 08:00:00");
  AddLogEntry("example.com.au", "2001-05-09 08:00:00");
  AddLogEntry("examplex.com", "2001-05-09 08:00:00");
  AddLogEntry("www.ex_mple.com", "2001-06-01 00:00:00");  // the one host of ex_mple.com
  AddLogEntry("x.exzmple.com", "2001-06-02 00:00:00");    // "_" must not stand for "z"
  BuildHosts();
  Register("example.com");
  // The leading dot is an empty label, so the prefix is "info.example.." and no host here begins
  // with it.
  Register(".example.info");
  Register("ex_mple.com");
  // With wrong figures in every row, the zero and default times expected for .example.info show
  // that a domain without hosts is rewritten as well.
  db_.Execute("update domain set counter = 99, firsttime = '2009-09-09 09:09:09'");
  UpdateDomainStats(db_, context_);
  EXPECT_EQ(Stats(), (std::vector<std::string>{
                         ".example.info|2000-01-01 00:00:00|2000-01-01 00:00:00|0|a|t|c",
                         "ex_mple.com|2001-06-01 00:00:00|2001-06-01 00:00:00|1|a|t|c",
                         "example.com|2001-05-05 23:59:59|2001-05-07 21:40:10|4|a|t|c",
                     }));
  // The first argument is one more than the number of domains: 4 for three rows here, 1 for none
  // in the next test.
  EXPECT_EQ(progress_.events(),
            ItemLoopEvents(4, {"status=最終アクセス日更新中(2000/01/01 00:00:00/.example.info)...",
                               "yield", "item.value=1",
                               "status=最終アクセス日更新中(2001/06/01 00:00:00/ex_mple.com)...",
                               "yield", "item.value=2",
                               "status=最終アクセス日更新中(2001/05/07 21:40:10/example.com)...",
                               "yield", "item.value=3"}));
}

TEST_F(DomainStatsTest, EmptyRegistryEditsNothing) {
  AddLogEntry("example.com", "2001-05-06 12:00:00");
  BuildHosts();
  UpdateDomainStats(db_, context_);
  EXPECT_EQ(progress_.events(), ItemLoopEvents(1, {}));
}

TEST_F(DomainStatsTest, PrefixRangeReadsTheRevhostIndex) {
  std::string plan;
  Statement explain(db_, std::string("explain query plan ") + DomainVisitQuery::kSql);
  explain.Bind({std::string_view("com.example."), std::string_view("com.example/")});
  while (explain.Step()) plan += std::string(explain.Text(3)) + "\n";
  // The text is SQLite's own wording, compared whole: both bounds must narrow the index search. A
  // collation that did not match the index would give a scan instead.
  EXPECT_EQ(plan,
            "SEARCH hostsummary USING INDEX hostsummary_revhost (revhost>? AND revhost<?)\n");
}

// The range query over the hosts and their figures against the plain forms of the three
// per-domain queries over one row per entry: nested min and max and a count, with a LIKE whose
// wildcards are escaped (LIKE ignores ASCII case as the prefix test must). Labels are made of
// wildcard characters, mixed case and the characters just below and above "." and "/" so that every
// boundary of the range is crossed.
constexpr char kLikeFirst[] =
    "select min(logtime) as newtime from entries where logtime = "
    "(select min(logtime) from entries where revhost like ?1 escape '\\')";
constexpr char kLikeLast[] =
    "select max(logtime) as newtime from entries where logtime = "
    "(select max(logtime) from entries where revhost like ?1 escape '\\')";
constexpr char kLikeCount[] =
    "select count(*) as cnt from entries where revhost like ?1 escape '\\'";

// Escapes the escape character as well as the wildcards: "_._." becomes "\_.\_.%", where only the
// last % is a wildcard.
std::string LikePattern(std::string_view prefix) {
  std::string pattern;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

std::string TimeOrDefault(Database& db, const char* sql, const std::string& pattern) {
  RecordSet rows(db, sql, {std::string_view(pattern)});
  // An aggregate without matching entries still returns one row, holding null, so the null test is
  // what gives the default time.
  if (rows.Eof() || rows.IsNull("newtime")) return "2000-01-01 00:00:00";
  return std::string(rows.Text("newtime"));
}

TEST(HostPrefixTest, LabelsFromTheRightLoweredEachFollowedByADot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},          {"Example.CO.jp", "jp.co.example."}, {"a..b", "b..a."},
      {"a.b.", ".b.a."},  {".a", "a.."},                       {"X", "x."},
  };
  for (const auto& [domain, prefix] : cases) EXPECT_EQ(HostPrefix(domain), prefix) << domain;
}

// Sixteen labels in both positions make 256 domains with three entries each, 768 in all.
TEST_F(DomainStatsTest, RangeQueryAgreesWithLiteralPatternQueries) {
  const std::vector<std::string> labels = {"a",  "A",  "%", "_", "*",   "?",   "[", "\\",
                                           "b-", "b/", "b", "B", "x_y", "X%Y", "",  "é"};
  // A fixed seed, so that a failure can be repeated.
  std::mt19937 random(7);
  db_.Execute("create temp table entries (revhost text, logtime text)");
  Statement add_entry(db_, "insert into entries values (?1, ?2)");
  std::vector<std::string> domains;
  for (const std::string& tld : labels) {
    for (const std::string& name : labels) {
      domains.push_back(std::string(name).append(".").append(tld));
      for (int i = 0; i < 3; ++i) {
        const std::string& below = labels[random() % labels.size()];
        char time[32];
        std::snprintf(time, sizeof time, "2001-05-%02d 12:00:%02d", 1 + int(random() % 28),
                      int(random() % 60));
        // The first entry is for the domain itself, the other two for a name below it, which may
        // be an empty label.
        std::string host = i == 0 ? "" : below + '.';
        host.append(name).append(".").append(tld);
        AddLogEntry(host, time);
        // Built as stage 3 builds it, with case kept and a final dot; without that dot the
        // domain's own host would not match its prefix.
        const std::string revhost = ReverseLabels(host) + ".";
        add_entry.Bind({std::string_view(revhost), std::string_view(time)});
        add_entry.Step();
        add_entry.Reset();
      }
    }
  }
  // Must come before the queries below, since stage 3 writes the revhost values they search.
  BuildHosts();
  DomainVisitQuery visits_of(db_);
  for (const std::string& domain : domains) {
    const std::string pattern = LikePattern(HostPrefix(domain));
    // One query object serves all the domains, so anything left over from the previous one would
    // show up as a difference.
    const DomainVisits visits = visits_of.Of(domain);
    EXPECT_EQ(visits.firsttime, TimeOrDefault(db_, kLikeFirst, pattern)) << domain;
    EXPECT_EQ(visits.lasttime, TimeOrDefault(db_, kLikeLast, pattern)) << domain;
    EXPECT_EQ(visits.counter, db_.QueryInteger(kLikeCount, {std::string_view(pattern)})) << domain;
  }
  // The cases the test is about do occur: A matches a, and "_" only itself.
  EXPECT_EQ(visits_of.Of("a.a").counter, visits_of.Of("A.A").counter);
  // a.a and A.A have three entries each, so a count that respected case would stop at 3.
  EXPECT_GE(visits_of.Of("a.a").counter, 6);
  EXPECT_EQ(visits_of.Of("_._").counter, 3);
}

}  // namespace
}  // namespace movrel
