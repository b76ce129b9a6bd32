#include "merge/stored_entry_probe.h"

#include <string>
#include <vector>

#include "testing/stage_fixture.h"

namespace movrel {
namespace {

using StoredEntryProbeTest = StageTest;

// The key of the entry AddLogEntry stores as its `n`th.
std::string KeyOf(int n, std::string_view host, std::string_view time) {
  std::string key;
  const std::string request = "GET /" + std::to_string(n) + " HTTP/1.0";
  for (std::string_view text :
       {host, std::string_view("-"), std::string_view("-"), time, std::string_view(request)}) {
    AppendKeyText(text, key);
  }
  AppendKeyInteger(200, key);
  AppendKeyInteger(0, key);
  AppendKeyText("-", key);
  AppendKeyText("-", key);
  return key;
}

// More keys in one span than the table first holds: every stored one is known, a new one is
// new once, and a span read again starts afresh.
TEST_F(StoredEntryProbeTest, KnowsEveryStoredKeyOfTheSpanAndEachClaimedOne) {
  const int stored = 3000;
  Transaction transaction(db_);
  for (int n = 1; n <= stored; ++n) AddLogEntry("h" + std::to_string(n % 7), "2001-05-02 00:00:00");
  transaction.Commit();
  StoredEntryProbe probe(db_, size_t{4} * stored);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(probe.Load("2001-05-02 00:00:00", "2001-05-02 00:00:00"));
    std::vector<std::string> keys;
    for (int n = 1; n <= 2 * stored; ++n)
      keys.push_back(KeyOf(n, "h" + std::to_string(n % 7), "2001-05-02 00:00:00"));
    for (int n = 1; n <= 2 * stored; ++n) {
      const std::string& key = keys[n - 1];
      EXPECT_EQ(probe.ClaimNew(key, KeyHash(key)), n > stored) << n;
    }
    for (int n = stored + 1; n <= 2 * stored; ++n) {
      const std::string& key = keys[n - 1];
      EXPECT_FALSE(probe.ClaimNew(key, KeyHash(key))) << n;
    }
  }
}

// A span with more entries than the limit is not read, and then no entry counts as new.
TEST_F(StoredEntryProbeTest, ASpanPastTheLimitClaimsNothing) {
  for (int n = 1; n <= 5; ++n) AddLogEntry("h", "2001-05-02 00:00:00");
  StoredEntryProbe probe(db_, 4);
  EXPECT_FALSE(probe.Load("2001-05-02 00:00:00", "2001-05-02 00:00:00"));
  const std::string key = KeyOf(99, "h", "2001-05-02 00:00:00");
  EXPECT_FALSE(probe.ClaimNew(key, KeyHash(key)));
}

// A stored row with a value of another type than the merge binds (an owner's real or blob) takes
// no part, and leaves nothing of itself behind: the row after it is known as it is.
TEST_F(StoredEntryProbeTest, ARowWithAValueOfAnotherTypeLeavesTheNextRowsKeyWhole) {
  const char* const kOddValues[] = {"status = 200.5", "useragent = cast('-' as blob)"};
  int n = 0;  // AddLogEntry's count of the entries it added
  for (const char* odd : kOddValues) {
    SCOPED_TRACE(odd);
    Transaction transaction(db_);
    // The range reads 'a' first: the key leads with the time, then the host.
    AddLogEntry("a", "2001-05-02 00:00:00");
    AddLogEntry("b", "2001-05-02 00:00:00");
    n += 2;
    db_.Execute(std::string("update accesslog set ") + odd + " where remotehost = 'a'");
    StoredEntryProbe probe(db_, 10);
    ASSERT_TRUE(probe.Load("2001-05-02 00:00:00", "2001-05-02 00:00:00"));
    const std::string second = KeyOf(n, "b", "2001-05-02 00:00:00");
    EXPECT_FALSE(probe.ClaimNew(second, KeyHash(second)));
    const std::string first = KeyOf(n - 1, "a", "2001-05-02 00:00:00");
    EXPECT_TRUE(probe.ClaimNew(first, KeyHash(first)));
  }
}

// Keys are told apart by their bytes, whatever hash the caller gives them.
TEST_F(StoredEntryProbeTest, KeysUnderOneHashStayApart) {
  AddLogEntry("h", "2001-05-02 00:00:00");
  StoredEntryProbe probe(db_, 10);
  ASSERT_TRUE(probe.Load("2001-05-02 00:00:00", "2001-05-02 00:00:00"));
  const std::string stored = KeyOf(1, "h", "2001-05-02 00:00:00");
  const std::string other = KeyOf(2, "h", "2001-05-02 00:00:00");
  EXPECT_TRUE(probe.ClaimNew(other, KeyHash(stored)));
  EXPECT_FALSE(probe.ClaimNew(stored, KeyHash(stored)));
  EXPECT_FALSE(probe.ClaimNew(other, KeyHash(stored)));
}

}  // namespace
}  // namespace movrel
