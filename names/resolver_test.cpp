// The reverse lookup against a real dnsmasq on 127.0.0.1: the three outcomes, the letter case
// of the answer, hostile answers, and many lookups at once.
#include "names/resolver.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/error.h"
#include "testing/dns_server.h"

namespace movrel {
namespace {

using Outcome = LookupResult::Outcome;

// An unparsable `text` is a non-fatal failure: the test goes on with a default IPv4 address
// instead of reading an empty optional.
IpAddress Address(std::string_view text) {
  std::optional<IpAddress> address = ParseIpAddress(text);
  EXPECT_TRUE(address) << text;
  return address.value_or(Ipv4Address{});
}

TEST(ParseDottedQuadTest, AcceptsOnlyPlainDecimalQuads) {
  EXPECT_EQ(ParseDottedQuad("198.51.100.23"), (Ipv4Address{198, 51, 100, 23}));
  EXPECT_EQ(ParseDottedQuad("255.255.255.255"), (Ipv4Address{255, 255, 255, 255}));
  using namespace std::string_view_literals;
  for (std::string_view bad :
       {"1a.2.3.4"sv, "999.1.1.1"sv, "1.2.3"sv, "1.2.3.4.5"sv, "01.2.3.4"sv, " 1.2.3.4"sv,
        "1.2.3.4 "sv, "+1.2.3.4"sv, "1..3.4"sv, ""sv, "1.2.3.4\0"sv, "1.2.3.4\0.5"sv}) {
    EXPECT_FALSE(ParseDottedQuad(bad)) << bad;
  }
}

TEST(ParseIpv6AddressTest, AcceptsWhatInetPtonTakesWithoutAZone) {
  const std::optional<Ipv6Address> plain = ParseIpv6Address("2001:db8::1");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (Ipv6Address{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}));
  using namespace std::string_view_literals;
  // Both sides are optionals, so a spelling that fails to parse compares unequal to `plain` and is
  // reported as well.
  for (std::string_view same :
       {"2001:DB8::1"sv, "2001:0db8:0000:0000:0000:0000:0000:0001"sv, "2001:db8:0:0:0:0:0:1"sv}) {
    EXPECT_EQ(ParseIpv6Address(same), plain) << same;
  }
  for (std::string_view good : {"::"sv, "::1"sv, "::ffff:192.0.2.1"sv, "fe80::1"sv}) {
    EXPECT_TRUE(ParseIpv6Address(good)) << good;
  }
  for (std::string_view bad :
       {"2001:db8::zz"sv, "fe80::1%eth0"sv, "fe80::1%"sv, "1:2:3:4:5:6:7:8:9"sv, "2001:db8:::1"sv,
        "12345::1"sv, "[2001:db8::1]"sv, " ::1"sv, "::1 "sv, ""sv, "198.51.100.23"sv, "::1\0"sv}) {
    EXPECT_FALSE(ParseIpv6Address(bad)) << bad;
  }
  EXPECT_TRUE(std::holds_alternative<Ipv4Address>(*ParseIpAddress("198.51.100.23")));
  EXPECT_TRUE(std::holds_alternative<Ipv6Address>(*ParseIpAddress("2001:db8::1")));
  EXPECT_FALSE(ParseIpAddress("1a.2.3.4"));
}

TEST(ReverseLookupNameTest, ReversesTheOctetsOrTheNibbles) {
  EXPECT_EQ(ReverseLookupName(Ipv4Address{198, 51, 100, 23}), "23.100.51.198.in-addr.arpa");
  EXPECT_EQ(ReverseLookupName(*ParseIpv6Address("4321:0:1:2:3:4:567:89AB")),
            "b.a.9.8.7.6.5.0.4.0.0.0.3.0.0.0.2.0.0.0.1.0.0.0.0.0.0.0.1.2.3.4.ip6.arpa");
}

class ResolverTest : public ::testing::Test {
 protected:
  static DnsRecords Records() {
    DnsRecords records;
    records.hosts = {"198.51.100.24 bare"};
    records.ptr_records = {
        {"23.100.51.198.in-addr.arpa", "Gate.Example.ORG"},
        {"30.100.51.198.in-addr.arpa", "<b>x</b>.example"},
        {"31.100.51.198.in-addr.arpa", "a\"b,c.example"},
        {"32.100.51.198.in-addr.arpa", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                           std::string(63, 'c') + "." + std::string(61, 'd')},
    };
    // A TXT record and no PTR record: the name exists, the answer holds nothing.
    records.raw_records = {{"40.100.51.198.in-addr.arpa", 16, "03616263"}};
    // The key comes from the function under test elsewhere; ReverseLookupNameTest checks that
    // function against a literal.
    records.ptr_records.emplace_back(ReverseLookupName(*ParseIpv6Address("2001:db8::23")),
                                     "Gate6.Example.ORG");
    return records;
  }

  LookupResult Lookup(std::string_view ip) { return LookupHostByAddress(resolver_, Address(ip)); }

  // Must stay declared before `resolver_`: members are built in this order, and the resolver needs
  // the running server's address. They are destroyed in reverse, so the resolver goes first.
  DnsServer server_{Records()};
  // Only `name_server` is set. `confirm` stays false, so a lookup sends no forward query and a
  // name without forward records still counts.
  Resolver resolver_{{server_.address()}};
};

TEST_F(ResolverTest, GivesTheNameWithItsLetterCase) {
  LookupResult result = Lookup("198.51.100.23");
  EXPECT_EQ(result.outcome, Outcome::kName);
  EXPECT_EQ(result.name, "Gate.Example.ORG");
  EXPECT_EQ(server_.PtrQueries("198.51.100.23"), 1);
  EXPECT_EQ(Lookup("198.51.100.24").name, "bare");
  // The address is parsed to bytes before the query name is built, so upper-case input finds the
  // record registered from the lower-case form.
  LookupResult six = Lookup("2001:DB8::23");
  EXPECT_EQ(six.outcome, Outcome::kName);
  EXPECT_EQ(six.name, "Gate6.Example.ORG");
  EXPECT_EQ(server_.PtrQueries("2001:db8::23"), 1);
}

TEST_F(ResolverTest, TellsNoNameFromNoAnswer) {
  EXPECT_EQ(Lookup("198.51.100.99").outcome, Outcome::kNoName);  // NXDOMAIN
  EXPECT_EQ(Lookup("198.51.100.40").outcome, Outcome::kNoName);  // no PTR record
  // Outside the server's own range it has nobody to ask and refuses.
  EXPECT_EQ(Lookup("198.18.1.5").outcome, Outcome::kFailed);
  EXPECT_EQ(Lookup("2001:db8::99").outcome, Outcome::kNoName);
  EXPECT_EQ(Lookup("3fff::1").outcome, Outcome::kFailed);
}

// c-ares refuses names outside host-name syntax; such a reply is an answer without a usable
// name, not a failure. The longest name DNS can carry comes through whole.
TEST_F(ResolverTest, HostileAnswersAreNoNames) {
  // The reply itself arrives with success; ParseReply then turns the failed parse into kNoName.
  EXPECT_EQ(Lookup("198.51.100.30").outcome, Outcome::kNoName);
  EXPECT_EQ(Lookup("198.51.100.31").outcome, Outcome::kNoName);
  LookupResult longest = Lookup("198.51.100.32");
  EXPECT_EQ(longest.outcome, Outcome::kName);
  // Three labels of 63, one of 61 and three dots: 189 + 61 + 3 = 253.
  EXPECT_EQ(longest.name.size(), 253u);
}

TEST_F(ResolverTest, LooksUpManyAtOnce) {
  std::vector<IpAddress> addresses;
  for (int i = 1; i <= 120; ++i)
    addresses.push_back(Ipv4Address{198, 51, 100, static_cast<uint8_t>(i)});
  // Sized up front because answers may come in any order; each callback writes only the slot of
  // its own index.
  std::vector<LookupResult> results(addresses.size());
  int done = 0, ticks = 0;
  LookupAll(
      resolver_, addresses, 50, 50,
      [&](size_t index, LookupResult result) {
        results[index] = std::move(result);
        ++done;
      },
      [&] { ++ticks; });
  EXPECT_EQ(done, 120);
  EXPECT_GT(ticks, 0);
  // Index i holds the address ending in i + 1, so 22 is .23, 23 is .24 and 98 is .99.
  EXPECT_EQ(results[22].name, "Gate.Example.ORG");
  EXPECT_EQ(results[23].name, "bare");
  EXPECT_EQ(results[98].outcome, Outcome::kNoName);
  EXPECT_EQ(server_.AllPtrQueries(), 120);
  EXPECT_EQ(resolver_.pending(), 0);
}

TEST(ResolverFailureTest, DeadServerFails) {
  Resolver resolver({DeadServerAddress()});
  LookupResult result = LookupHostByAddress(resolver, Ipv4Address{198, 51, 100, 23});
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  // One lookup stays below the default `silent_after` of 20, so this text is c-ares' own wording
  // of the status.
  EXPECT_FALSE(result.detail.empty());
}

// A server that never answers costs the bounded tries (here about three seconds), no more.
TEST(ResolverFailureTest, SilentServerTimesOut) {
  // The socket is bound but never read. The system therefore accepts the queries and they time
  // out, where a closed port would have them refused.
  int silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // `sin_port` is still zero here, so the system picks a free port; getsockname then reads it back
  // for the server address.
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  Resolver resolver({"127.0.0.1:" + std::to_string(ntohs(address.sin_port))});
  LookupResult result = LookupHostByAddress(resolver, Ipv4Address{198, 51, 100, 23});
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  // The exact text proves a timeout rather than a refusal. The two rounds wait 1000 ms and then
  // 2000 ms.
  EXPECT_EQ(result.detail, "Timeout while contacting DNS servers");
  // Closed only after the lookup has ended, as the port must stay taken while queries are sent.
  close(silent);
}

TEST(ResolverOptionsTest, RejectsAServerListThatIsNoList) {
  // The error leaves the constructor by way of UseServers, which destroys the channel first
  // because ~Resolver does not run for an object that was never completed.
  EXPECT_THROW(Resolver({"not an address"}), Error);
}

}  // namespace
}  // namespace movrel
