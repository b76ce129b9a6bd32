// The c-ares side of host name resolution. The PTR record is queried directly (not through
// ares_gethostbyaddr, which reports a timeout like a missing name), so that the status tells
// "no name" from "no answer". The event loop is c-ares' own: ares_getsock, poll and
// ares_process_fd, with ares_timeout bounding every wait.
#include "names/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "base/error.h"

namespace movrel {
namespace {

void InitialiseLibraryOnce() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  if (status != ARES_SUCCESS) {
    throw Error(ErrorKind::kResolver, "c-ares", ares_strerror(status));
  }
}

bool IsNoNameStatus(int status) { return status == ARES_ENOTFOUND || status == ARES_ENODATA; }

// No reply came: every try timed out, or the system refused the queries as nothing listens.
bool IsNoReplyStatus(int status) { return status == ARES_ETIMEOUT || status == ARES_ECONNREFUSED; }

// A reply of the server itself, whatever it says: the server is there.
bool IsReplyStatus(int status) {
  return status == ARES_SUCCESS || IsNoNameStatus(status) || status == ARES_ESERVFAIL ||
         status == ARES_EREFUSED || status == ARES_EFORMERR || status == ARES_ENOTIMP ||
         status == ARES_EBADRESP;
}

constexpr char kSilentDetail[] = "not asked: the name server does not answer";

LookupResult Outcome(LookupResult::Outcome outcome, int status) {
  return {outcome, "", ares_strerror(status)};
}

// The result of a reply that the server sent with NOERROR. A reply that does not parse, or
// whose name c-ares finds outside host-name syntax, is an answer all the same: it counts as no
// usable name, as asking again would only bring the same reply.
LookupResult ParseReply(const IpAddress& address, const unsigned char* answer, int length) {
  hostent* host = nullptr;
  int status = std::visit(
      [&](const auto& bytes) {
        int family = bytes.size() == sizeof(in_addr) ? AF_INET : AF_INET6;
        return ares_parse_ptr_reply(answer, length, bytes.data(), static_cast<int>(bytes.size()),
                                    family, &host);
      },
      address);
  if (status != ARES_SUCCESS) return Outcome(LookupResult::Outcome::kNoName, status);
  LookupResult result{LookupResult::Outcome::kName, host->h_name ? host->h_name : "", ""};
  ares_free_hostent(host);
  return result;
}

// Whether the forward reply for the name of `address` lists `address` itself. A reply that does
// not parse lists nothing.
bool ListsAddress(const IpAddress& address, const unsigned char* answer, int length) {
  hostent* host = nullptr;
  int status = std::visit(
      [&](const auto& bytes) {
        return bytes.size() == sizeof(in_addr)
                   ? ares_parse_a_reply(answer, length, &host, nullptr, nullptr)
                   : ares_parse_aaaa_reply(answer, length, &host, nullptr, nullptr);
      },
      address);
  if (status != ARES_SUCCESS) return false;
  bool listed = false;
  std::visit(
      [&](const auto& bytes) {
        for (char** entry = host->h_addr_list; entry != nullptr && *entry != nullptr; ++entry) {
          if (host->h_length == static_cast<int>(bytes.size()) &&
              std::memcmp(*entry, bytes.data(), bytes.size()) == 0) {
            listed = true;
          }
        }
      },
      address);
  ares_free_hostent(host);
  return listed;
}

constexpr char kUnconfirmedDetail[] = "the name's own addresses do not include the address";

ares_channeldata* CreateChannel(int timeout_ms, int tries) {
  InitialiseLibraryOnce();
  ares_options settings{};
  settings.timeout = std::max(timeout_ms, 1);
  settings.tries = std::max(tries, 1);
  ares_channel channel = nullptr;
  int status = ares_init_options(&channel, &settings, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (status != ARES_SUCCESS) {
    throw Error(ErrorKind::kResolver, "c-ares", ares_strerror(status));
  }
  return channel;
}

void UseServers(ares_channel channel, const std::string& servers) {
  if (servers.empty()) return;  // the system's configuration, read by ares_init_options
  int status = ares_set_servers_ports_csv(channel, servers.c_str());
  if (status != ARES_SUCCESS) {
    ares_destroy(channel);
    throw Error(ErrorKind::kResolver, "name server " + servers, ares_strerror(status));
  }
}

int ServerCount(ares_channel channel) {
  ares_addr_port_node* servers = nullptr;
  if (ares_get_servers_ports(channel, &servers) != ARES_SUCCESS) return 1;
  int count = 0;
  for (ares_addr_port_node* node = servers; node != nullptr; node = node->next) ++count;
  ares_free_data(servers);
  return count;
}

// c-ares makes `tries` rounds over all the servers, doubling the timeout in every round. With
// several servers that do not answer, one round already costs a timeout per server, so more
// rounds would make a lookup wait far longer than a few seconds.
ares_channeldata* BoundedChannel(const ResolverOptions& options) {
  ares_channel channel = CreateChannel(options.timeout_ms, options.tries);
  UseServers(channel, options.name_server);
  if (options.tries <= 1 || ServerCount(channel) <= 1) return channel;
  ares_destroy(channel);
  channel = CreateChannel(options.timeout_ms, 1);
  UseServers(channel, options.name_server);
  return channel;
}

// The sockets c-ares waits on, as poll entries.
std::vector<pollfd> WatchedSockets(ares_channel channel) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
  std::vector<pollfd> watched;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (events != 0) watched.push_back({sockets[i], events, 0});
  }
  return watched;
}

int WaitMilliseconds(ares_channel channel, int max_wait_ms) {
  timeval longest{max_wait_ms / 1000, static_cast<suseconds_t>(max_wait_ms % 1000) * 1000};
  timeval chosen{};
  timeval* wait = ares_timeout(channel, &longest, &chosen);
  return static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
}

}  // namespace

std::string ReverseLookupName(const Ipv4Address& address) {
  std::string name;
  for (int i = 3; i >= 0; --i) name += std::to_string(address[i]) + ".";
  return name + "in-addr.arpa";
}

std::string ReverseLookupName(const Ipv6Address& address) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (int i = 15; i >= 0; --i) {
    name += kDigits[address[i] & 15];
    name += '.';
    name += kDigits[address[i] >> 4];
    name += '.';
  }
  return name + "ip6.arpa";
}

std::string ReverseLookupName(const IpAddress& address) {
  return std::visit([](const auto& bytes) { return ReverseLookupName(bytes); }, address);
}

// What a started lookup carries through c-ares until its callback.
struct Resolver::Query {
  Resolver* resolver;
  IpAddress address;
  std::function<void(LookupResult)> done;
  LookupResult reverse{};  // the reverse answer, while its name is being confirmed
};

Resolver::Resolver(const ResolverOptions& options)
    : channel_(BoundedChannel(options)),
      silent_after_(std::max(options.silent_after, 1)),
      confirm_(options.confirm) {}

Resolver::~Resolver() { ares_destroy(channel_); }

void Resolver::Start(const IpAddress& address, std::function<void(LookupResult)> done) {
  if (silent()) {
    done({LookupResult::Outcome::kFailed, "", kSilentDetail});
    return;
  }
  auto* query = new Query{this, address, std::move(done)};
  ++pending_;
  ares_query(channel_, ReverseLookupName(address).c_str(), ns_c_in, ns_t_ptr, &Resolver::OnAnswer,
             query);
}

void Resolver::OnAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer,
                        int length) {
  std::unique_ptr<Query> query(static_cast<Query*>(arg));
  --query->resolver->pending_;
  if (status == ARES_EDESTRUCTION) return;  // the channel is going away with the Resolver
  query->resolver->NoteReply(status);
  if (status == ARES_SUCCESS) {
    LookupResult result = ParseReply(query->address, answer, length);
    Continue(std::move(query), std::move(result));
  } else if (IsNoNameStatus(status)) {
    query->done(Outcome(LookupResult::Outcome::kNoName, status));
  } else if (status == ARES_ECANCELLED) {
    query->done({LookupResult::Outcome::kFailed, "", kSilentDetail});
  } else {
    query->done(Outcome(LookupResult::Outcome::kFailed, status));
  }
}

void Resolver::Continue(std::unique_ptr<Query> query, LookupResult result) {
  Resolver& resolver = *query->resolver;
  // A name without a dot counts as none anyway.
  if (!resolver.confirm_ || result.outcome != LookupResult::Outcome::kName ||
      result.name.find('.') == std::string::npos) {
    query->done(std::move(result));
    return;
  }
  if (resolver.silent()) {
    query->done({LookupResult::Outcome::kFailed, "", kSilentDetail});
    return;
  }
  const int type = std::holds_alternative<Ipv4Address>(query->address) ? ns_t_a : ns_t_aaaa;
  const std::string name = result.name;
  query->reverse = std::move(result);
  ++resolver.pending_;
  ares_query(resolver.channel_, name.c_str(), ns_c_in, type, &Resolver::OnForwardAnswer,
             query.release());
}

void Resolver::OnForwardAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer,
                               int length) {
  std::unique_ptr<Query> query(static_cast<Query*>(arg));
  --query->resolver->pending_;
  if (status == ARES_EDESTRUCTION) return;
  query->resolver->NoteReply(status);
  if (status == ARES_SUCCESS && ListsAddress(query->address, answer, length)) {
    query->done(std::move(query->reverse));
  } else if (status == ARES_SUCCESS || IsNoNameStatus(status)) {
    query->done({LookupResult::Outcome::kNoName, "", kUnconfirmedDetail});
  } else if (status == ARES_ECANCELLED) {
    query->done({LookupResult::Outcome::kFailed, "", kSilentDetail});
  } else {
    query->done(Outcome(LookupResult::Outcome::kFailed, status));
  }
}

void Resolver::NoteReply(int status) {
  if (IsNoReplyStatus(status)) {
    ++unanswered_in_a_row_;
  } else if (IsReplyStatus(status) && !silent()) {
    unanswered_in_a_row_ = 0;
  }
}

void Resolver::Process(int max_wait_ms) {
  std::vector<pollfd> watched = WatchedSockets(channel_);
  int ready = poll(watched.data(), watched.size(), WaitMilliseconds(channel_, max_wait_ms));
  if (ready <= 0) {
    ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts only
  } else {
    for (const pollfd& entry : watched) {
      if (entry.revents == 0) continue;
      bool readable = entry.revents & (POLLIN | POLLERR | POLLHUP);
      bool writable = entry.revents & POLLOUT;
      ares_process_fd(channel_, readable ? entry.fd : ARES_SOCKET_BAD,
                      writable ? entry.fd : ARES_SOCKET_BAD);
    }
  }
  // Outside c-ares' callbacks: the lookups still waiting would only wait as long again.
  if (silent() && pending_ > 0) ares_cancel(channel_);
}

LookupResult LookupHostByAddress(Resolver& resolver, const IpAddress& address) {
  std::optional<LookupResult> result;
  resolver.Start(address, [&result](LookupResult r) { result = std::move(r); });
  while (!result) resolver.Process(1000);
  return std::move(*result);
}

void LookupAll(Resolver& resolver, const std::vector<IpAddress>& addresses, int max_in_flight,
               int tick_ms, const std::function<void(size_t, LookupResult)>& on_result,
               const std::function<void()>& tick) {
  size_t next = 0;
  while (next < addresses.size() || resolver.pending() > 0) {
    while (next < addresses.size() && resolver.pending() < max_in_flight) {
      size_t index = next++;
      resolver.Start(addresses[index], [&on_result, index](LookupResult result) {
        on_result(index, std::move(result));
      });
    }
    resolver.Process(tick_ms);
    tick();
  }
}

}  // namespace movrel
