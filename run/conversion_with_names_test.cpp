// Stage 1 with the name cache behind it, against a real dnsmasq on 127.0.0.1: the pre-pass asks
// for each new address once, the lines take their names from the cache, and a failed lookup is
// asked again by the next run.
#include <gtest/gtest.h>

#include <algorithm>

#include "convert/log_to_csv.h"
#include "convert/normalised_log.h"
#include "names/host_name_cache.h"
#include "store/schema.h"
#include "testing/dns_server.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

// What the conversion's lines ask about: names for two addresses of each kind, a bare name
// (which gives no name), and nothing for the others.
DnsRecords TestRecords() {
  DnsRecords records;
  records.hosts = {"198.51.100.24 bare"};
  records.ptr_records = {
      {"23.100.51.198.in-addr.arpa", "Gate.Example.ORG"},
      {"25.100.51.198.in-addr.arpa", "www.Example.co.jp"},
      {ReverseLookupName(*ParseIpv6Address("2001:db8::23")), "Gate6.Example.ORG"}};
  return records;
}

// Stage 1 with the option on: the pre-pass asks for each new address once, concurrently, and
// the lines take their names from the cache.
class ConvertWithNamesTest : public ::testing::Test {
 protected:
  std::vector<std::string> Cache() { return fixture_.Rows("select ip, host from nametmp"); }

  // A fresh cache, as one run makes it.
  std::unique_ptr<HostNameCache> NewRun(const std::string& server) {
    return std::make_unique<HostNameCache>(fixture_.db_, ResolverOptions{server});
  }

  static std::string Line(std::string_view host) {
    return std::string(host) +
           " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 1 \"-\" \"UA\"\r\n";
  }

  std::string Convert(const std::string& server) {
    auto cache = NewRun(server);
    fixture_.context_.resolve_host_names = [] { return true; };
    fixture_.context_.name_resolution = cache.get();
    fixture_.progress_.Clear();
    ConvertLogToCsv(fixture_.db_, fixture_.context_);
    return ReadFile(fixture_.File(kCsvFileName));
  }

  static std::string Record(std::string_view host) {
    std::string record = "\"";
    record.append(host).append(
        "\",\"-\",\"-\",\"10/Oct/2000 13:55:36\",\"GET / HTTP/1.0\",200,1,\"-\",\"UA\"\r\n");
    return record;
  }

  DnsServer server_{TestRecords()};
  StageFixture fixture_;
};

TEST_F(ConvertWithNamesTest, LooksUpEachNewAddressOnceBeforeTheLines) {
  std::string log, csv;
  for (int i = 0; i < 40; ++i) {
    log += Line("198.51.100.23") + Line("198.51.100.24") + Line("198.51.100.99") +
           Line("10.0.0.1") + Line("1A.2.3.4");
    csv += Record("gate.example.org") + Record("198.51.100.24") + Record("198.51.100.99") +
           Record("10.0.0.1") + Record("1a.2.3.4");
  }
  WriteFile(fixture_.File(kLogFileName), log);
  EXPECT_EQ(Convert(server_.address()), csv);
  for (std::string_view ip : {"198.51.100.23", "198.51.100.24", "198.51.100.99"}) {
    EXPECT_EQ(server_.PtrQueries(ip), 1) << ip;
  }
  EXPECT_EQ(server_.AllPtrQueries(), 3);
  EXPECT_EQ(Cache().size(), 4u);
  std::vector<std::string> status = fixture_.progress_.With("status=ホスト名");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "status=ホスト名を問い合わせ中(0/3)...");
  EXPECT_EQ(status.back(), "status=ホスト名を問い合わせ中(3/3)...");

  // The next run asks nobody.
  EXPECT_EQ(Convert(server_.address()), csv);
  EXPECT_EQ(server_.AllPtrQueries(), 3);
  EXPECT_EQ(Cache().size(), 4u);
  EXPECT_TRUE(fixture_.progress_.With("status=ホスト名").empty());
}

// The pre-pass counts hosts that differ only in letter case once, as ResolveHostName does.
TEST_F(ConvertWithNamesTest, LooksUpIpv6AddressesBeforeTheLinesToo) {
  std::string log, csv;
  for (int i = 0; i < 3; ++i) {
    log += Line("2001:DB8::23") + Line("2001:db8::23") + Line("2001:0db8::23") +
           Line("2001:db8::99") + Line("fe80::1%eth0") + Line("198.51.100.25");
    csv += Record("gate6.example.org") + Record("gate6.example.org") + Record("gate6.example.org") +
           Record("2001:db8::99") + Record("fe80::1%eth0") + Record("www.example.co.jp");
  }
  WriteFile(fixture_.File(kLogFileName), log);
  EXPECT_EQ(Convert(server_.address()), csv);
  EXPECT_EQ(server_.PtrQueries("2001:db8::23"), 2);  // the two written forms
  EXPECT_EQ(server_.AllPtrQueries(), 4);
  EXPECT_EQ(Cache(), (std::vector<std::string>{
                         "2001:DB8::23|Gate6.Example.ORG", "2001:0db8::23|Gate6.Example.ORG",
                         "2001:db8::99|2001:db8::99", "198.51.100.25|www.Example.co.jp"}));
  EXPECT_EQ(fixture_.progress_.With("status=ホスト名").back(),
            "status=ホスト名を問い合わせ中(4/4)...");

  EXPECT_EQ(Convert(server_.address()), csv);
  EXPECT_EQ(server_.AllPtrQueries(), 4);
  EXPECT_EQ(Cache().size(), 4u);
}

// What nametmp holds answers the same whether all of it fits in memory or not (then each
// address is asked of nametmp): the first row of an address counts, in either letter case.
TEST_F(ConvertWithNamesTest, CachedNamesAreServedAlikeFromSmallAndLargeCaches) {
  for (int filler : {0, 70'000}) {
    fixture_.db_.Execute("delete from nametmp");
    fixture_.db_.Execute(
        "insert into nametmp (ip, host) values ('198.51.100.23', 'Kept.Example.ORG'),"
        " ('198.51.100.24', 'First.Example'), ('198.51.100.24', 'Second.Example'),"
        " ('2001:DB8::23', 'Kept6.Example')");
    fixture_.db_.Execute(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
        std::to_string(filler) +
        ") insert into nametmp (ip, host) select '100.' || (i / 62500 + 1) || '.' ||"
        " (i / 250 % 250 + 1) || '.' || (i % 250 + 1),"
        " 'filler' || i || '.example' from n where " +
        std::to_string(filler) + " > 0");
    WriteFile(fixture_.File(kLogFileName), Line("198.51.100.23") + Line("198.51.100.24") +
                                               Line("2001:db8::23") + Line("198.51.100.25") +
                                               Line("100.1.2.2") + Line("198.51.100.23"));
    const int queries = server_.AllPtrQueries();
    EXPECT_EQ(Convert(server_.address()),
              Record("kept.example.org") + Record("first.example") + Record("kept6.example") +
                  Record("www.example.co.jp") +
                  Record(filler > 0 ? "filler251.example" : "100.1.2.2") +
                  Record("kept.example.org"))
        << filler;
    // 198.51.100.25 is new; 100.1.2.2 too when there is no filler, and refused.
    EXPECT_EQ(server_.AllPtrQueries() - queries, filler > 0 ? 1 : 1 + ResolverOptions{}.tries)
        << filler;
  }
}

// With the whole cache in memory the conversion begins at once; the first new address turns it
// into the pass over the hosts from there on, and the conversion after the lookups starts the
// report and the item bar again. A log whose addresses are all cached asks nothing at all. The
// cached lines in front fill more than one piece of the log, so that the workers are ahead.
TEST_F(ConvertWithNamesTest, ANewAddressAfterCachedOnesIsAskedOnceAndTheLinesCountOnce) {
  fixture_.db_.Execute(
      "insert into nametmp (ip, host) values ('198.51.100.23', 'Kept.Example.ORG'),"
      " ('10.1.1.1', '10.1.1.1')");
  std::string log, csv;
  constexpr int kCached = 4'000;
  for (int i = 0; i < kCached; ++i) {
    log += Line("198.51.100.23");
    csv += Record("kept.example.org");
  }
  ASSERT_GT(log.size(), kLogPieceBytes);
  log += "198.51.100.23 not a line\r\n" + Line("Www.Example.COM") + Line("10.1.1.1") +
         Line("198.51.100.25") + Line("198.51.100.23") + Line("198.51.100.25") +
         Line("1B.2.3.4") + Line("2001:DB8::23") + Line("2001:db8::23");
  WriteFile(fixture_.File(kLogFileName), log);
  csv += Record("www.example.com") + Record("10.1.1.1") + Record("www.example.co.jp") +
                          Record("kept.example.org") + Record("www.example.co.jp") +
                          Record("1b.2.3.4") + Record("gate6.example.org") +
                          Record("gate6.example.org");
  EXPECT_EQ(Convert(server_.address()), csv);
  EXPECT_EQ(server_.PtrQueries("198.51.100.25"), 1);
  EXPECT_EQ(server_.AllPtrQueries(), 2);
  EXPECT_EQ(Cache(), (std::vector<std::string>{
                         "198.51.100.23|Kept.Example.ORG", "10.1.1.1|10.1.1.1",
                         "198.51.100.25|www.Example.co.jp", "2001:DB8::23|Gate6.Example.ORG",
                         "1B.2.3.4|1B.2.3.4"}));
  const RunReport& report = fixture_.report_;
  EXPECT_EQ(report.log_entries, kCached + 8);
  EXPECT_EQ(report.address_entries, kCached + 6);
  EXPECT_EQ(report.log_lines.count, 1);
  EXPECT_EQ(report.log_lines.first_line, kCached + 1);
  const std::string max = "item.max=" + std::to_string(kCached + 9);
  EXPECT_EQ(fixture_.progress_.With("item.max="),
            (std::vector<std::string>{"item.max=100", max, "item.max=100"}));
  // The conversion that counts is one run of the bar from 0 to its Max.
  std::vector<std::string> values = fixture_.progress_.With("item.value=");
  const auto restart = std::find(values.rbegin() + 1, values.rend(), "item.value=0");
  ASSERT_NE(restart, values.rend());
  EXPECT_EQ(restart - values.rbegin(), kCached + 10);
  EXPECT_EQ(values.end()[-2], "item.value=" + std::to_string(kCached + 9));

  fixture_.report_ = RunReport{};
  EXPECT_EQ(Convert(server_.address()), csv);
  EXPECT_EQ(server_.AllPtrQueries(), 2);
  EXPECT_EQ(Cache().size(), 5u);
  EXPECT_EQ(fixture_.report_.log_entries, kCached + 8);
  EXPECT_EQ(fixture_.report_.log_lines.count, 1);
  EXPECT_TRUE(fixture_.progress_.With("status=ホスト名").empty());
  EXPECT_EQ(fixture_.progress_.With("item.value=0").size(), 2u);  // the start and the end
}

TEST_F(ConvertWithNamesTest, ADeadServerLeavesTheCacheEmptyForTheNextRun) {
  WriteFile(fixture_.File(kLogFileName), Line("198.51.100.23") + Line("198.51.100.99") +
                                             Line("198.18.1.5") + Line("198.51.100.23") +
                                             Line("198.18.1.5"));
  EXPECT_EQ(Convert(DeadServerAddress()), Record("198.51.100.23") + Record("198.51.100.99") +
                                              Record("198.18.1.5") + Record("198.51.100.23") +
                                              Record("198.18.1.5"));
  EXPECT_TRUE(Cache().empty());
  // The server is up now, but still refuses 198.18.1.5, each try once.
  EXPECT_EQ(Convert(server_.address()), Record("gate.example.org") + Record("198.51.100.99") +
                                            Record("198.18.1.5") + Record("gate.example.org") +
                                            Record("198.18.1.5"));
  EXPECT_EQ(Cache(), (std::vector<std::string>{"198.51.100.23|Gate.Example.ORG",
                                               "198.51.100.99|198.51.100.99"}));
  EXPECT_EQ(server_.PtrQueries("198.18.1.5"), ResolverOptions{}.tries);
}

TEST_F(ConvertWithNamesTest, NothingIsAskedWithTheOptionOff) {
  WriteFile(fixture_.File(kLogFileName), Line("198.51.100.23"));
  auto cache = NewRun(server_.address());
  fixture_.context_.resolve_host_names = [] { return false; };
  fixture_.context_.name_resolution = cache.get();
  ConvertLogToCsv(fixture_.db_, fixture_.context_);
  EXPECT_EQ(ReadFile(fixture_.File(kCsvFileName)), Record("198.51.100.23"));
  EXPECT_EQ(server_.AllPtrQueries(), 0);
}

}  // namespace
}  // namespace movrel
