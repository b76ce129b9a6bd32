#include "report/robot_domains.h"

#include <gtest/gtest.h>

#include "store/schema.h"
#include "store/settings.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// A domain's hosts are its own name and the names below it, letter case ignored; it is
// robot-only when they hold entries, none of them a person's.
TEST(RobotOnlyDomainsTest, AllOfTheDomainsHostsAndOnlyThem) {
  TempDir dir;
  CreateDatabaseFile(dir / kDatabaseFileName);
  Database db = Database::Open(dir / kDatabaseFileName);
  // host, revhost, hits, humanhits
  db.Execute(
      "insert into hostsummary (host, revhost, hits, humanhits, changed) values"
      " ('crawl.googlebot.com', 'com.googlebot.crawl.', 5, 0, 1),"
      " ('Crawl2.GoogleBot.com', 'com.googlebot.crawl2.', 1, 0, 1),"
      " ('spider.example.co.jp', 'jp.co.example.spider.', 3, 0, 1),"
      " ('www.example.co.jp', 'jp.co.example.www.', 2, 1, 1),"
      " ('gone.example.net', 'net.example.gone.', 0, 0, 1),"
      " ('bot.badexample.org', 'org.badexample.bot.', 4, 0, 1),"
      " ('www.example.org', 'org.example.www.', 4, 4, 1),"
      " ('nameless', null, 4, 0, 1)");
  EXPECT_FALSE(HidesRobots(db));
  AddSetting(db, "robots", "hide");
  EXPECT_TRUE(HidesRobots(db));
  RobotOnlyDomains robot_only(db);
  const std::pair<const char*, bool> cases[] = {
      {"googlebot.com", true},   {"GOOGLEBOT.COM", true},  {"crawl.googlebot.com", true},
      {"example.co.jp", false},  {"spider.example.co.jp", true},
      {"example.net", false},  // no entry left: no robot's either
      {"badexample.org", true},  {"example.org", false},  {"example.com", false},
      {"nameless", false},       {"", false}};
  for (const auto& [domain, expected] : cases) {
    EXPECT_EQ(robot_only.Of(domain), expected) << domain;
  }
}

}  // namespace
}  // namespace movrel
