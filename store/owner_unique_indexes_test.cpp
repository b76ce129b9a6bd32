/*
 * Checks which schemas count as having an owner's unique index, and what a store loses when it has
 * one. The first test tries indexes and table constraints one by one against HasOwnersUniqueIndex.
 * The second calls DistrustStoreWithOwnersUniqueIndex on the same store before and after such an
 * index is added, and compares the host summary and the remembered file.
 */
#include "store/owner_unique_indexes.h"

#include <gtest/gtest.h>

#include "store/merged_prefix.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

using OwnerUniqueIndexesTest = StageTest;

// Left without its closing parenthesis, so that a case can append a table constraint before
// closing it.
constexpr char kUnkeyedStore[] =
    "drop table accesslog; create table accesslog (remotehost text, remotelogname text,"
    " remoteuser text, logtime text, request text, status integer, bytessent integer,"
    " referer text, useragent text";

TEST_F(OwnerUniqueIndexesTest, TellsAKeyOfTheOwnersFromOneThatHoldsEveryColumnAsBytes) {
  const struct {
    std::string schema;  // run on a store as made
    bool owners;
  } kCases[] = {
      {"", false},
      {"create index plain on accesslog (remotehost)", false},
      {"create unique index owner_u on accesslog (logtime, request, useragent, bytessent)", true},
      {"create unique index owner_u on accesslog (logtime, request) where status = 200", true},
      // Every column once, in any order, compared as bytes: an equal row, of the same host.
      {"create unique index all_nine on accesslog (useragent, referer, bytessent, status,"
       " request, logtime, remoteuser, remotelogname, remotehost)",
       false},
      {"create unique index all_nine on accesslog (useragent, referer, bytessent, status,"
       " request, logtime, remoteuser, remotelogname, remotehost collate nocase)",
       true},
      {"create unique index all_nine on accesslog (useragent, referer, bytessent, status,"
       " request, logtime, remoteuser, remotelogname, lower(remotehost))",
       true},
      {std::string(kUnkeyedStore) + ")", false},
      {std::string(kUnkeyedStore) + ", unique (logtime, request) on conflict replace)", true},
      {std::string(kUnkeyedStore) + ", primary key (remotehost, logtime))", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.schema);
    // Not committed, so that each case starts from the store as made: three cases create an index
    // named all_nine, which would clash if an earlier one stayed.
    Transaction transaction(db_);
    db_.Execute(c.schema);
    EXPECT_EQ(HasOwnersUniqueIndex(db_), c.owners);
  }
}

TEST_F(OwnerUniqueIndexesTest, AStoreWithOneIsTakenAsEditedInUnknownRows) {
  AddLogEntry("a", "2001-05-02 00:00:00");
  AddLogEntry("b", "2001-05-02 00:00:00");
  // Remembered after the entries are added, because the triggers on accesslog may forget the file
  // on an insert.
  RememberMergedPrefix(db_, {10, 1, "digest", 1});
  const std::vector<std::string> summary = {"a|1|0", "b|1|0"};
  ASSERT_EQ(Rows("select host, hits, stale from hostsummary order by host"), summary);
  // No owner's index exists yet, so the call returns before its update, and both the summary and
  // the file stay.
  DistrustStoreWithOwnersUniqueIndex(db_);
  EXPECT_EQ(Rows("select host, hits, stale from hostsummary order by host"), summary);
  EXPECT_TRUE(ReadMergedPrefix(db_));
  db_.Execute("create unique index owner_u on accesslog (logtime, request)");
  DistrustStoreWithOwnersUniqueIndex(db_);
  // Only the stale mark moves from 0 to 1; the hit counts stay at 1, as the call itself recomputes
  // nothing.
  EXPECT_EQ(Rows("select host, hits, stale from hostsummary order by host"),
            (std::vector<std::string>{"a|1|1", "b|1|1"}));
  EXPECT_FALSE(ReadMergedPrefix(db_));
}

}  // namespace
}  // namespace movrel
