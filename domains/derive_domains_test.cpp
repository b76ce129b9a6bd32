#include "domains/derive_domains.h"

#include "domains/host_table.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

using DeriveDomainsTest = StageTest;

TEST_F(DeriveDomainsTest, OneRowPerCombinationWithADomain) {
  db_.Execute("insert into domaintmp (domain) values ('stale.example')");
  for (const char* host :
       {"www.example.com", "mail.example.com", "x.a.www.example.com", "y.a.www.example.com",
        "WWW.EXAMPLE.CO.JP", "192.168.0.1", "localhost"}) {
    AddLogEntry(host, "2001-05-06 09:05:03");
  }
  BuildHostTable(db_, context_);
  progress_.Clear();
  DeriveDomains(db_, context_);
  // x.a.www and y.a.www differ only in their fifth label and share one combination; www and mail
  // are two; the address and localhost give none. The three of example.com are neighbours in
  // label order and add it once.
  EXPECT_EQ(Rows("select domain from domaintmp order by rowid"),
            (std::vector<std::string>{"example.co.jp", "example.com"}));
  // In label order: 1|0|168|192, JP|CO|..., com|example|mail, com|example|www,
  // com|example|www|a, localhost.
  EXPECT_EQ(
      progress_.events(),
      ItemLoopEvents(7, {"yield", "item.value=1",                                               //
                         "status=ホスト情報整形中(example.co.jp)...", "yield", "item.value=2",  //
                         "status=ホスト情報整形中(example.com)...", "yield", "item.value=3",    //
                         "status=ホスト情報整形中(example.com)...", "yield", "item.value=4",    //
                         "status=ホスト情報整形中(example.com)...", "yield", "item.value=5",    //
                         "yield", "item.value=6"}));
}

TEST_F(DeriveDomainsTest, EmptyHostTableAddsNothing) {
  DeriveDomains(db_, context_);
  EXPECT_EQ(db_.QueryInteger("select count(*) from domaintmp"), 0);
  EXPECT_EQ(progress_.events(), ItemLoopEvents(1, {}));
}

}  // namespace
}  // namespace movrel
