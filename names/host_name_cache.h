// Host name resolution for stage 1 over the persistent name cache nametmp: every host that looks
// like an IPv4 address or is an IPv6 address is replaced by its name, each address looked up at
// most once over all runs. Only real answers are cached; when the resolver itself fails, the
// address stands for this run and is asked again in the next one.
#pragma once

#include <cstdint>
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

// The names that addresses stand for, as a run has met them: a compact table kept within a
// budget of memory. Once the budget is spent it takes no more, and the caller asks nametmp.
class KnownNames {
 public:
  explicit KnownNames(size_t budget_bytes) : budget_(budget_bytes) {}

  // The name kept for `address`, valid until the next Add.
  std::optional<std::string_view> Find(std::string_view address) const;
  // Keeps `name` for `address` unless it holds one already; false when the budget would be
  // exceeded, and nothing kept.
  bool Add(std::string_view address, std::string_view name);
  size_t size() const { return size_; }

 private:
  // A slot of the open-addressed table: where its texts are, or empty. The table holds these
  // themselves, so that a lookup reads one slot and then the texts.
  struct Slot {
    size_t hash = 0;
    uint32_t at = kEmpty;  // in bytes_: the address, then the name
    uint16_t address_size = 0, name_size = 0;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // The slot that holds `address`, or the empty one where it would go.
  size_t Find(std::string_view address, size_t hash) const;

  size_t budget_;
  std::vector<Slot> slots_;  // a power of two long, at most half of them used
  size_t size_ = 0;
  std::string bytes_;
};

// What the names of a run may hold in memory: enough for 65,536 addresses with their names.
inline constexpr size_t kKnownNamesBudget = 8 << 20;

// Where the owner keeps confirmation on: the setting row (name, value).
inline constexpr char kNamesSetting[] = "names";
inline constexpr char kConfirmValue[] = "confirm";
// The row that says every name row of nametmp (host other than ip) has been confirmed: it is
// there from the first confirming run on, until a run that does not confirm caches a name.
inline constexpr char kNameCacheSetting[] = "nametmp";
inline constexpr char kConfirmedValue[] = "confirmed";

class HostNameCache : public NameResolution {
 public:
  // Reads and fills nametmp of `db`, which must outlive this object; the resolver is created at
  // the first lookup, with `options`. With options.confirm, the names that nametmp holds from
  // runs that did not confirm are dropped before the first use of the cache, so that each is
  // asked again, with confirmation, when it comes back; the answers that an address has no name
  // stay, as confirming would find none either.
  HostNameCache(Database& db, ResolverOptions options);

  // Reads the whole of nametmp into memory when it fits in the budget: true then.
  bool Preload() override;
  // Looks up, all at once, the addresses among the log's hosts that are not cached yet, and
  // caches their answers, in one transaction. The status line counts the lookups done; the
  // front end gets a yield every few milliseconds.
  void Prepare(const LogHosts& log_hosts, Progress& progress) override;
  // The host in lower case, or for an address the name it stands for, in lower case. Looks the
  // address up and adds its row when it is not cached.
  std::string ResolveHostName(std::string_view host) override;
  bool KnownHostName(std::string_view host, std::string& name) const override;
  bool KnowsAddress(std::string_view host) const override;
  void Finish() override;
  int64_t FailedLookups() const override { return static_cast<int64_t>(failed_.size()); }
  bool NameServerSilent() const override { return resolver_ && resolver_->silent(); }

 private:
  // The row of nametmp for `host`, lowered, kept among the known names.
  std::optional<std::string> CachedName(std::string_view host);
  void AddRow(std::string_view ip, std::string_view host);
  // Caches the answer for `host`; after a failure remembers it for this run only. Returns the
  // name that stands for `host`.
  std::string Record(std::string_view host, const LookupResult& result);
  std::vector<std::string> UncachedAddresses(const LogHosts& log_hosts);
  // The results of looking up `hosts` (IP addresses) concurrently, in their order.
  std::vector<LookupResult> LookUpAll(const std::vector<std::string>& hosts, Progress& progress);
  Resolver& resolver();
  // Before the first use of nametmp: makes what it holds fit the way this run resolves.
  void MatchCacheToMode();
  // Reads the whole of nametmp into the known names, if it fits; false, with nothing kept,
  // when it does not.
  bool LoadWholeCache();

  Database& db_;
  ResolverOptions options_;
  std::unique_ptr<Resolver> resolver_;
  Statement cache_query_;
  RowAppender new_row_;
  // Lowered addresses (hosts that IsAddressHost accepts, no others) and the lowered names they
  // stand for, so that most lines need no query. Filled until Prepare ends, then only read, by
  // any thread.
  KnownNames known_{kKnownNamesBudget};
  bool known_complete_ = false;
  // nametmp was read into the known names, or found too large for them.
  bool loaded_ = false;
  // The known names are all of nametmp, so a host they lack is not cached.
  bool whole_cache_ = false;
  // Worker threads may read the known names: set only while no worker pass runs.
  bool known_shared_ = false;
  bool cache_matched_ = false;
  // Whether nametmp's names are known to be confirmed (see kNameCacheSetting).
  bool cache_confirmed_ = false;
  // Addresses whose lookup failed in this run, in lower case like the cache's matching: they are
  // not asked again until the next one.
  std::unordered_set<std::string> failed_;
};

}  // namespace movrel
