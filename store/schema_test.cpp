#include "store/schema.h"

#include <gtest/gtest.h>

#include "store/host_summary.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

// Only a store exactly as made may take many new entries to one insert without a way back: any
// other may refuse some of them.
TEST(StoreIsAsMadeTest, OnlyTheTableAsMadeWithTheSummaryTriggersAtMost) {
  struct Case {
    const char* change;  // another program's, or empty
    bool as_made;
  };
  const Case kCases[] = {
      {"", true},
      {"create index owners on accesslog (remotehost)", false},
      {"create trigger owners before insert on accesslog begin select raise(ignore); end", false},
      {"drop trigger hostsummary_insert", true},
      {"drop trigger hostsummary_insert; create trigger hostsummary_insert after insert on"
       " accesslog begin select 1; end",
       false},
      {"drop table accesslog; create table accesslog (remotehost text collate nocase,"
       " remotelogname text, remoteuser text, logtime text, request text, status integer,"
       " bytessent integer, referer text, useragent text, primary key (logtime, remotehost,"
       " remotelogname, remoteuser, request, status, bytessent, referer, useragent))"
       " without rowid",
       false},
  };
  for (const Case& c : kCases) {
    StageFixture f;
    f.db_.Execute(c.change);
    EXPECT_EQ(StoreIsAsMade(f.db_), c.as_made) << c.change;
  }
}

TEST(StoreIsAsMadeTest, WithTheSummaryTriggersOffAsInAMerge) {
  StageFixture f;
  Transaction transaction(f.db_);
  DropHostSummaryTriggers(f.db_);
  EXPECT_TRUE(StoreIsAsMade(f.db_));
}

}  // namespace
}  // namespace movrel
