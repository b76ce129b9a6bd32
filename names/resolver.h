// Reverse (PTR) lookups of IPv4 and IPv6 addresses through c-ares, one at a time or many at
// once. A lookup ends in one of three ways, and the difference matters to the name cache: a
// name, an answer that the address has no name, or a failure of the resolver itself (no answer
// in time, refused, server failure), which says nothing about the address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fields/ip_address.h"

struct ares_channeldata;

namespace movrel {

// The name that holds the PTR record of `address`: "d.c.b.a.in-addr.arpa", or for IPv6 the 32
// nibbles in reverse order, lower-case hex, then "ip6.arpa".
std::string ReverseLookupName(const Ipv4Address& address);
std::string ReverseLookupName(const Ipv6Address& address);
std::string ReverseLookupName(const IpAddress& address);

struct LookupResult {
  enum class Outcome {
    kName,    // the server gave a name
    kNoName,  // the server answered that the address has no (usable) name
    kFailed,  // the resolver gave no answer: timeout, refusal, server failure, no server
  };
  Outcome outcome = Outcome::kFailed;
  std::string name;    // the official name exactly as the server gave it (kName only)
  std::string detail;  // c-ares' words for the status (kNoName, kFailed)
};

struct ResolverOptions {
  // The servers to ask, "IP:PORT" or "IP" (several separated by commas); empty for the system's
  // resolver configuration.
  std::string name_server;
  // Per try; c-ares doubles it for each further round over the servers.
  int timeout_ms = 1000;
  // Rounds over the servers; one only when there are several servers. A lookup that gets no
  // answer thus ends after 3 s with one server, after 1 s per server with several.
  int tries = 2;
  // After this many lookups in a row that got no reply at all (timed out, or refused by the
  // system as nobody listens), the servers count as silent: the lookups in flight are cancelled
  // and every later one fails at once without a query, for the life of the Resolver.
  int silent_after = 20;
  // Forward confirmation: a name counts only when its own addresses (A records for an IPv4
  // address, AAAA for IPv6) include the address looked up; otherwise the lookup ends with
  // kNoName. The name's lookup is a second query of the same lookup.
  bool confirm = false;
};

// One c-ares channel. Lookups are started, then driven by Process until they are done; their
// callbacks run inside Process (or inside Start when c-ares fails them at once).
class Resolver {
 public:
  // Throws Error(kResolver) when c-ares cannot start or `name_server` is not a usable list.
  explicit Resolver(const ResolverOptions& options);
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  // Pending lookups are dropped without calling their callbacks.
  ~Resolver();

  // Starts the reverse lookup of `address`; `done` gets its result exactly once. `done` must not
  // throw.
  void Start(const IpAddress& address, std::function<void(LookupResult)> done);
  // Waits at most `max_wait_ms` for answers and handles what arrived and every timeout due.
  void Process(int max_wait_ms);
  // The lookups started and not yet done.
  int pending() const { return pending_; }
  // Whether the servers have stopped answering (see ResolverOptions::silent_after).
  bool silent() const { return unanswered_in_a_row_ >= silent_after_; }

 private:
  struct Query;
  static void OnAnswer(void* arg, int status, int timeouts, unsigned char* answer, int length);
  static void OnForwardAnswer(void* arg, int status, int timeouts, unsigned char* answer,
                              int length);
  // Sends `query` on: after its reverse answer, the confirming query of `result`'s name, or its
  // end.
  static void Continue(std::unique_ptr<Query> query, LookupResult result);
  // Counts a finished query towards the servers' silence, or ends the count.
  void NoteReply(int status);

  ares_channeldata* channel_ = nullptr;
  int pending_ = 0;
  int silent_after_;
  bool confirm_;
  int unanswered_in_a_row_ = 0;
};

// One reverse lookup, waiting until it is done (at most the resolver's bounded tries).
LookupResult LookupHostByAddress(Resolver& resolver, const IpAddress& address);

// Looks up every address of `addresses`, at most `max_in_flight` at a time. `on_result` gets
// each result with the address's index; `tick` is called at least every `tick_ms` meanwhile,
// outside c-ares, and may throw to abandon the lookups.
void LookupAll(Resolver& resolver, const std::vector<IpAddress>& addresses, int max_in_flight,
               int tick_ms, const std::function<void(size_t, LookupResult)>& on_result,
               const std::function<void()>& tick);

}  // namespace movrel
