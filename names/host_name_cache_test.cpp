// The name cache against a real dnsmasq on 127.0.0.1: what comes back for each kind of host,
// what nametmp keeps, how often the server is asked over one run and over several, and that a
// resolver failure leaves nothing behind. A "run" here is a fresh HostNameCache on the same
// database.
#include "names/host_name_cache.h"

#include <gtest/gtest.h>

#include "store/schema.h"
#include "store/settings.h"
#include "testing/dns_server.h"
#include "testing/stage_fixture.h"

namespace movrel {
namespace {

TEST(AddressTestTest, FollowsTheThreeRules) {
  struct Case {
    std::string_view host;
    bool passes;
  } cases[] = {
      {"198.51.100.23", true}, {"1a.2.3.4", true},   {"999.1.1.1", true},
      {"1.2.3.4", true},       {"192.0.2.7", false}, {"10.0.0.1", false},
      {"www.ab.co.jp", false}, {"1.2.3", false},     {"1.2.3.4.5", false},
      {"1000.1.1.1", false},   {"", false},          {"1..3.4", false},
      {"00.1.1.1", false},     {"1.2.3.4.", false},  {"+1.-2.3e.4", true},
      {"01.2.3.004", true},    {"000.1.1.1", false}, {" 1.2.3.4", true},
      {"1.2.3. 0", false},     {"0x1.2.3.4", false}, {"E1.2.3.4", false},
      {".5.1.1.1", false},     {"1\t.2.3.4", true},
      {"1éé.2.3.4", true},  // three characters, five bytes
      {"１.2.3.4", false},  // a full-width digit is no number
  };
  for (const Case& c : cases) EXPECT_EQ(PassesAddressTest(c.host), c.passes) << c.host;
}

DnsRecords TestRecords() {
  DnsRecords records;
  records.hosts = {"198.51.100.24 bare"};
  records.ptr_records = {
      {"23.100.51.198.in-addr.arpa", "Gate.Example.ORG"},
      {"25.100.51.198.in-addr.arpa", "www.Example.co.jp"},
      {"30.100.51.198.in-addr.arpa", "<script>x</script>.example"},
  };
  records.raw_records = {{"40.100.51.198.in-addr.arpa", 16, "03616263"}};  // TXT, no PTR
  auto six = [](std::string_view address) { return ReverseLookupName(*ParseIpv6Address(address)); };
  records.ptr_records.emplace_back(six("2001:db8::23"), "Gate6.Example.ORG");
  records.ptr_records.emplace_back(six("2001:db8::24"), "bare6");
  records.ptr_records.emplace_back(six("2001:db8::25"), "v6.Example.NET");
  return records;
}

class HostNameCacheTest : public ::testing::Test {
 protected:
  std::vector<std::string> Cache() { return fixture_.Rows("select ip, host from nametmp"); }

  // A fresh cache, as one run makes it.
  std::unique_ptr<HostNameCache> NewRun(const std::string& server) {
    return std::make_unique<HostNameCache>(fixture_.db_, ResolverOptions{server});
  }

  DnsServer server_{TestRecords()};
  StageFixture fixture_;
};

TEST_F(HostNameCacheTest, HostsThatAreNoAddressesAreOnlyLowered) {
  auto cache = NewRun(server_.address());
  EXPECT_EQ(cache->ResolveHostName("WWW.Example.COM"), "www.example.com");
  EXPECT_EQ(cache->ResolveHostName(""), "");
  EXPECT_EQ(cache->ResolveHostName("192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(cache->ResolveHostName("198.51.100.0"), "198.51.100.0");
  EXPECT_EQ(cache->ResolveHostName("1.2.3"), "1.2.3");
  EXPECT_EQ(cache->ResolveHostName("ÄB.Ü"), "Äb.Ü");
  EXPECT_EQ(server_.AllPtrQueries(), 0);
  EXPECT_TRUE(Cache().empty());
}

// Every row of the case table: what comes back, and the row nametmp gets.
TEST_F(HostNameCacheTest, CachesEveryAnswerAsTheLookupGaveIt) {
  struct Case {
    std::string_view host, returned, row;
  } cases[] = {
      {"198.51.100.23", "gate.example.org", "198.51.100.23|Gate.Example.ORG"},
      {"198.51.100.25", "www.example.co.jp", "198.51.100.25|www.Example.co.jp"},
      {"198.51.100.24", "198.51.100.24", "198.51.100.24|198.51.100.24"},  // no dot
      {"198.51.100.99", "198.51.100.99", "198.51.100.99|198.51.100.99"},  // NXDOMAIN
      {"198.51.100.40", "198.51.100.40", "198.51.100.40|198.51.100.40"},  // no PTR record
      {"198.51.100.30", "198.51.100.30", "198.51.100.30|198.51.100.30"},  // markup
      {"1A.2.3.4", "1a.2.3.4", "1A.2.3.4|1A.2.3.4"},                      // not looked up at all
      {"999.1.1.1", "999.1.1.1", "999.1.1.1|999.1.1.1"},
  };
  auto cache = NewRun(server_.address());
  for (const Case& c : cases) {
    EXPECT_EQ(cache->ResolveHostName(c.host), c.returned) << c.host;
    EXPECT_EQ(Cache().back(), c.row) << c.host;
  }
  EXPECT_EQ(Cache().size(), std::size(cases));
  EXPECT_EQ(server_.AllPtrQueries(), 6);
}

// IPv6 hosts, one after the other in one run, then all again in a second run, which asks
// nothing and gives the same. `row` is the row the host adds, if any.
TEST_F(HostNameCacheTest, Ipv6AddressesAreCachedLikeIpv4Ones) {
  struct Case {
    std::string_view host, returned, row;
  } cases[] = {
      {"2001:db8::23", "gate6.example.org", "2001:db8::23|Gate6.Example.ORG"},
      {"2001:DB8::23", "gate6.example.org", ""},  // the same row, ignoring case
      {"2001:0db8::23", "gate6.example.org", "2001:0db8::23|Gate6.Example.ORG"},  // another form
      {"2001:DB8::25", "v6.example.net", "2001:DB8::25|v6.Example.NET"},          // kept as written
      {"2001:db8::24", "2001:db8::24", "2001:db8::24|2001:db8::24"},              // no dot
      {"2001:db8::99", "2001:db8::99", "2001:db8::99|2001:db8::99"},              // NXDOMAIN
      {"2001:db8::ZZ", "2001:db8::zz", ""},                                       // no address
      {"FE80::1%eth0", "fe80::1%eth0", ""},                                       // zone index
      {"198.51.100.23", "gate.example.org", "198.51.100.23|Gate.Example.ORG"},
  };
  std::vector<std::string> rows;
  auto first = NewRun(server_.address());
  for (const Case& c : cases) {
    EXPECT_EQ(first->ResolveHostName(c.host), c.returned) << c.host;
    if (!c.row.empty()) rows.emplace_back(c.row);
    EXPECT_EQ(Cache(), rows) << c.host;
  }
  EXPECT_EQ(server_.PtrQueries("2001:db8::23"), 2);
  EXPECT_EQ(server_.AllPtrQueries(), 6);
  first.reset();
  auto second = NewRun(server_.address());
  for (const Case& c : cases) EXPECT_EQ(second->ResolveHostName(c.host), c.returned) << c.host;
  EXPECT_EQ(server_.AllPtrQueries(), 6);
  EXPECT_EQ(Cache(), rows);
}

TEST_F(HostNameCacheTest, AnAddressIsAskedOnceOverAllRuns) {
  auto first = NewRun(server_.address());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(first->ResolveHostName("198.51.100.23"), "gate.example.org");
  EXPECT_EQ(first->ResolveHostName("198.51.100.99"), "198.51.100.99");
  EXPECT_EQ(first->ResolveHostName("1A.2.3.4"), "1a.2.3.4");
  first.reset();
  auto second = NewRun(server_.address());
  EXPECT_EQ(second->ResolveHostName("198.51.100.23"), "gate.example.org");
  EXPECT_EQ(second->ResolveHostName("198.51.100.99"), "198.51.100.99");
  EXPECT_EQ(second->ResolveHostName("1A.2.3.4"), "1a.2.3.4");
  EXPECT_EQ(second->ResolveHostName("1a.2.3.4"), "1a.2.3.4");
  EXPECT_EQ(server_.PtrQueries("198.51.100.23"), 1);
  EXPECT_EQ(server_.PtrQueries("198.51.100.99"), 1);
  EXPECT_EQ(Cache(),
            (std::vector<std::string>{"198.51.100.23|Gate.Example.ORG",
                                      "198.51.100.99|198.51.100.99", "1A.2.3.4|1A.2.3.4"}));
}

// A refusal says nothing about the address: it stands for itself in this run, without asking
// the server again, and is asked anew in the next run.
TEST_F(HostNameCacheTest, ResolverFailureIsNotCached) {
  auto first = NewRun(server_.address());
  EXPECT_EQ(first->ResolveHostName("198.18.1.5"), "198.18.1.5");  // refused: no upstream
  int queries = server_.PtrQueries("198.18.1.5");
  EXPECT_GE(queries, 1);
  EXPECT_EQ(first->ResolveHostName("198.18.1.5"), "198.18.1.5");
  EXPECT_EQ(server_.PtrQueries("198.18.1.5"), queries);
  EXPECT_TRUE(Cache().empty());
  first.reset();
  auto second = NewRun(server_.address());
  second->ResolveHostName("198.18.1.5");
  EXPECT_EQ(server_.PtrQueries("198.18.1.5"), 2 * queries);
  // An IPv6 address outside the server's range: once in this run, whatever its letter case.
  EXPECT_EQ(second->ResolveHostName("3FFF::1"), "3fff::1");
  EXPECT_EQ(second->ResolveHostName("3fff::1"), "3fff::1");
  EXPECT_EQ(second->ResolveHostName("3FFF::1"), "3fff::1");
  EXPECT_EQ(server_.PtrQueries("3fff::1"), queries);
  EXPECT_TRUE(Cache().empty());
}

}  // namespace
}  // namespace movrel

namespace movrel {
namespace {

// Forward confirmation: a name counts only when its own addresses include the visitor's.
class ConfirmedNamesTest : public ::testing::Test {
 protected:
  static DnsRecords Records() {
    DnsRecords records;
    records.hosts = {"198.51.100.50 confirmed.example", "203.0.113.9 forged.example",
                     "2001:db8::50 confirmed6.example", "2001:db8::99 forged6.example"};
    auto six = [](std::string_view a) { return ReverseLookupName(*ParseIpv6Address(a)); };
    records.ptr_records = {
        {"51.100.51.198.in-addr.arpa", "Forged.Example"},      // its A is 203.0.113.9
        {"52.100.51.198.in-addr.arpa", "nowhere.example"},     // no such name
        {"53.100.51.198.in-addr.arpa", "confirmed6.example"},  // AAAA only
        {six("2001:db8::51"), "forged6.example"},
    };
    return records;
  }

  std::vector<std::string> Cache() { return fixture_.Rows("select ip, host from nametmp"); }
  std::unique_ptr<HostNameCache> NewRun(bool confirm) {
    ResolverOptions options{server_.address()};
    options.confirm = confirm;
    return std::make_unique<HostNameCache>(fixture_.db_, options);
  }
  bool CacheMarkedConfirmed() {
    return HasSetting(fixture_.db_, kNameCacheSetting, kConfirmedValue);
  }

  DnsServer server_{Records()};
  StageFixture fixture_;
};

TEST_F(ConfirmedNamesTest, UsesANameOnlyWhenItsAddressesIncludeTheVisitor) {
  struct Case {
    std::string_view host, returned;
  } cases[] = {
      {"198.51.100.50", "confirmed.example"}, {"198.51.100.51", "198.51.100.51"},
      {"198.51.100.52", "198.51.100.52"},     {"198.51.100.53", "198.51.100.53"},
      {"2001:db8::50", "confirmed6.example"}, {"2001:db8::51", "2001:db8::51"},
  };
  auto run = NewRun(true);
  std::vector<std::string> rows;
  for (const Case& c : cases) {
    EXPECT_EQ(run->ResolveHostName(c.host), c.returned) << c.host;
    rows.push_back(std::string(c.host) + "|" + std::string(c.returned));
  }
  EXPECT_EQ(Cache(), rows);  // refused names are cached as no name
  EXPECT_EQ(run->FailedLookups(), 0);
  EXPECT_TRUE(CacheMarkedConfirmed());
}

// Names cached without confirmation are not served to a confirming run: they are dropped and
// asked again; answers of no name stay. A run that does not confirm and caches a name makes
// the next confirming run drop names again.
TEST_F(ConfirmedNamesTest, NamesCachedUnconfirmedAreAskedAgainWhenConfirming) {
  auto plain = NewRun(false);
  EXPECT_EQ(plain->ResolveHostName("198.51.100.51"), "forged.example");
  EXPECT_EQ(plain->ResolveHostName("198.51.100.60"), "198.51.100.60");  // NXDOMAIN
  plain.reset();
  auto confirming = NewRun(true);
  EXPECT_EQ(confirming->ResolveHostName("198.51.100.51"), "198.51.100.51");
  EXPECT_EQ(confirming->ResolveHostName("198.51.100.60"), "198.51.100.60");
  EXPECT_EQ(server_.PtrQueries("198.51.100.51"), 2);
  EXPECT_EQ(server_.PtrQueries("198.51.100.60"), 1);
  EXPECT_TRUE(CacheMarkedConfirmed());
  confirming.reset();
  plain = NewRun(false);
  EXPECT_EQ(plain->ResolveHostName("198.51.100.51"), "198.51.100.51");  // served as cached
  EXPECT_TRUE(CacheMarkedConfirmed());
  EXPECT_EQ(plain->ResolveHostName("198.51.100.50"), "confirmed.example");
  EXPECT_FALSE(CacheMarkedConfirmed());
  plain.reset();
  confirming = NewRun(true);
  EXPECT_EQ(confirming->ResolveHostName("198.51.100.50"), "confirmed.example");
  EXPECT_EQ(server_.PtrQueries("198.51.100.50"), 2);
  EXPECT_EQ(Cache(), (std::vector<std::string>{"198.51.100.60|198.51.100.60",
                                               "198.51.100.51|198.51.100.51",
                                               "198.51.100.50|confirmed.example"}));
}

// The table finds every name it took, however often it grew, and once its budget is spent it
// takes no more; what it holds stays found.
TEST(KnownNamesTest, KeepsNamesWithinItsBudget) {
  KnownNames names(64 << 10);
  EXPECT_FALSE(names.Find("198.51.100.1"));
  int kept = 0;
  for (int i = 0; i < 5000; ++i) {
    names.Add("198.51." + std::to_string(i / 250) + "." + std::to_string(i % 250),
              "host" + std::to_string(i) + ".example");
    if (names.size() == static_cast<size_t>(kept) + 1) ++kept;
  }
  EXPECT_GT(kept, 200);
  EXPECT_LT(kept, 5000);
  for (int i = 0; i < 5000; ++i) {
    std::optional<std::string_view> found =
        names.Find("198.51." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    if (i < kept) {
      EXPECT_EQ(found, "host" + std::to_string(i) + ".example") << i;
    } else {
      EXPECT_FALSE(found) << i;
    }
  }
  names.Add("198.51.0.0", "other.example");  // the first name of an address stays
  EXPECT_EQ(names.Find("198.51.0.0"), "host0.example");
}

}  // namespace
}  // namespace movrel
