// Host name resolution for stage 1 over the persistent name cache nametmp: every host that looks
// like an IPv4 address or is an IPv6 address is replaced by its name, each address looked up at
// most once over all runs. Only real answers are cached; when the resolver itself fails, the
// address stands for this run and is asked again in the next one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/progress.h"
#include "base/name_resolution.h"
#include "names/resolver.h"
#include "store/database.h"

namespace movrel {

// The address test: split at every "." the host gives exactly four parts, none longer than three
// characters, and none reads as 0 by ParseLeadingNumber. So 1a.2.3.4 passes, 10.0.0.1 does not.
bool PassesAddressTest(std::string_view host);

// Whether `host` goes through the name cache: it passes the address test above or is an IPv6
// address without a zone index. Every other host is only lowered.
bool IsAddressHost(std::string_view host);

// The name to cache for `address` after a lookup that gave an answer: the name when it holds a
// ".", else the address itself.
std::string NameToCache(std::string_view address, const LookupResult& result);

// The lookups the pre-pass keeps in flight at once.
inline constexpr int kLookupsInFlight = 100;

class HostNameCache : public NameResolution {
 public:
  // Reads and fills nametmp of `db`, which must outlive this object; the resolver is created at
  // the first lookup, with `options`.
  HostNameCache(Database& db, ResolverOptions options);

  // Looks up, all at once, the addresses among the log's hosts that are not cached yet, and
  // caches their answers, in one transaction. The status line counts the lookups done; the
  // front end gets a yield every few milliseconds.
  void Prepare(const LogHosts& log_hosts, Progress& progress) override;
  // The host in lower case, or for an address the name it stands for, in lower case. Looks the
  // address up and adds its row when it is not cached.
  std::string ResolveHostName(std::string_view host) override;
  int64_t FailedLookups() const override { return static_cast<int64_t>(failed_.size()); }
  bool NameServerSilent() const override { return resolver_ && resolver_->silent(); }

 private:
  std::optional<std::string> CachedName(std::string_view host);
  void AddRow(std::string_view ip, std::string_view host);
  // Caches the answer for `host`; after a failure remembers it for this run only. Returns the
  // name that stands for `host`.
  std::string Record(std::string_view host, const LookupResult& result);
  std::vector<std::string> UncachedAddresses(const LogHosts& log_hosts);
  // The results of looking up `hosts` (IP addresses) concurrently, in their order.
  std::vector<LookupResult> LookUpAll(const std::vector<std::string>& hosts, Progress& progress);
  Resolver& resolver();

  Database& db_;
  ResolverOptions options_;
  std::unique_ptr<Resolver> resolver_;
  Statement cache_query_;
  RowAppender new_row_;
  // Addresses whose lookup failed in this run, in lower case like the cache's matching: they are
  // not asked again until the next one.
  std::unordered_set<std::string> failed_;
};

}  // namespace movrel
