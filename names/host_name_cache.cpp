// The name cache. A row of nametmp is the address as the log wrote it and the name as the
// lookup gave it (or the address again when there was none); only what is returned is lowered.
// The cache is matched ignoring ASCII letter case, so 1A.2.3.4 finds its own row in later runs
// and 2001:DB8::1 the row of 2001:db8::1; 2001:0db8::1, the same address written otherwise, is
// a host of its own, as a row holds the host as the log wrote it.
//
// Stage 1 asks for one host per line. Asking the resolver line by line would wait for each
// answer in turn, so Prepare first looks up every new address of the log at once and caches the
// answers; the lines then find them in the cache. What ends up in nametmp is the same either way.
// A million lines of a few thousand addresses would still make a million queries of nametmp:
// the names the run has met are kept in memory too, as far as a budget allows, and the lines
// of the others are asked inside stage 1's one read transaction.
#include "names/host_name_cache.h"

#include <functional>

#include "base/ascii.h"
#include "base/text_codec.h"
#include "fields/leading_number.h"
#include "store/settings.h"

namespace movrel {
namespace {

constexpr char kCacheQuery[] = "select host from nametmp where ip = ? COLLATE NOCASE";
// How long the pre-pass waits for answers before it lets the front end repaint.
constexpr int kYieldEveryMs = 50;

std::string LookupStatusText(size_t done, size_t total) {
  return "ホスト名を問い合わせ中(" + std::to_string(done) + "/" + std::to_string(total) + ")...";
}

// `text` in lower case, in `buffer` when it fits: the lookups of every line allocate nothing.
template <size_t N>
std::string_view LoweredInto(std::string_view text, char (&buffer)[N], std::string& longer) {
  if (text.size() > N) return longer = AsciiLower(text);
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = AsciiLower(text[i]);
  return std::string_view(buffer, text.size());
}

// Whether ParseLeadingNumber(part) is 0. Plain digits, as in nearly every host that is an
// address, read as 0 only when they are all 0; a part that begins with a letter, as in nearly
// every name, reads as 0 whatever follows.
bool ReadsAsZero(std::string_view part) {
  const char first = part.empty() ? '\0' : AsciiLower(part.front());
  if (first >= 'a' && first <= 'z') return true;
  if (!part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos) {
    return part.find_first_not_of('0') == std::string_view::npos;
  }
  return ParseLeadingNumber(part) == 0;
}

// `text` in lower case, in `out`, whose buffer is reused.
void AssignLowered(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) out[i] = AsciiLower(text[i]);
}

// A lookup that is not made: the text is no address the resolver could be asked about.
LookupResult NotAskable() { return {LookupResult::Outcome::kNoName, "", "not an IP address"}; }

}  // namespace

bool PassesAddressTest(std::string_view host) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (++parts > 4 || CountChars(part) > 3 || ReadsAsZero(part)) return false;
    if (dot == std::string_view::npos) return parts == 4;
    start = dot + 1;
  }
}

bool IsAddressHost(std::string_view host) {
  return PassesAddressTest(host) || ParseIpv6Address(host).has_value();
}

std::string NameToCache(std::string_view address, const LookupResult& result) {
  bool usable =
      result.outcome == LookupResult::Outcome::kName && result.name.find('.') != std::string::npos;
  return std::string(usable ? std::string_view(result.name) : address);
}

std::optional<std::string_view> KnownNames::Find(std::string_view address) const {
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[Find(address, std::hash<std::string_view>{}(address))];
  if (slot.at == kEmpty) return std::nullopt;
  return std::string_view(bytes_).substr(slot.at + slot.address_size, slot.name_size);
}

size_t KnownNames::Find(std::string_view address, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.at == kEmpty) return i;
    if (slot.hash == hash &&
        std::string_view(bytes_).substr(slot.at, slot.address_size) == address) {
      return i;
    }
  }
}

bool KnownNames::Add(std::string_view address, std::string_view name) {
  if (address.size() > UINT16_MAX || name.size() > UINT16_MAX) return false;
  const size_t bytes = bytes_.size() + address.size() + name.size();
  size_t slots = std::max<size_t>(slots_.size(), 64);
  if (2 * (size_ + 1) > slots) slots *= 2;
  // Growth by doubling included: the old and the new bytes, the old and the new table.
  const size_t footprint = 2 * bytes + (slots + slots_.size()) * sizeof(Slot);
  if (bytes >= kEmpty || footprint > budget_) return false;
  const size_t hash = std::hash<std::string_view>{}(address);
  if (slots != slots_.size()) {
    std::vector<Slot> old(slots, Slot{});
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.at == kEmpty) continue;
      size_t i = slot.hash & (slots - 1);
      while (slots_[i].at != kEmpty) i = (i + 1) & (slots - 1);
      slots_[i] = slot;
    }
  }
  Slot& slot = slots_[Find(address, hash)];
  if (slot.at != kEmpty) return true;
  slot = {hash, static_cast<uint32_t>(bytes_.size()), static_cast<uint16_t>(address.size()),
          static_cast<uint16_t>(name.size())};
  bytes_.append(address).append(name);
  ++size_;
  return true;
}

HostNameCache::HostNameCache(Database& db, ResolverOptions options)
    : db_(db),
      options_(std::move(options)),
      cache_query_(db, kCacheQuery),
      new_row_(db, "nametmp", {"ip", "host"}) {}

void HostNameCache::MatchCacheToMode() {
  if (cache_matched_) return;
  cache_matched_ = true;
  cache_confirmed_ = HasSetting(db_, kNameCacheSetting, kConfirmedValue);
  if (!options_.confirm || cache_confirmed_) return;
  // In this order, each on its own: it may run inside stage 1's transaction, and after a failure
  // between the two the next confirming run drops names again, which is harmless.
  db_.Execute("delete from nametmp where host <> ip");
  AddSetting(db_, kNameCacheSetting, kConfirmedValue);
  cache_confirmed_ = true;
}

// In the order of the rows, the first row of an address standing for it, as the cache query
// finds it. Rows of texts that are no addresses are never asked for: the known names hold only
// addresses.
bool HostNameCache::LoadWholeCache() {
  std::string ip, host;
  for (RecordSet rows(db_, "select ip, host from nametmp"); !rows.Eof(); rows.MoveNext()) {
    if (!IsAddressHost(rows.Text(0))) continue;
    AssignLowered(rows.Text(0), ip);
    AssignLowered(rows.Text(1), host);
    if (!known_.Add(ip, host)) {
      known_ = KnownNames(kKnownNamesBudget);
      return false;
    }
  }
  return true;
}

bool HostNameCache::Preload() {
  MatchCacheToMode();
  if (!loaded_) whole_cache_ = LoadWholeCache();
  loaded_ = true;
  known_shared_ = whole_cache_;  // a pass over the log may take the known names
  return whole_cache_;
}

void HostNameCache::Prepare(const LogHosts& log_hosts, Progress& progress) {
  Preload();
  std::vector<std::string> hosts = UncachedAddresses(log_hosts);
  known_shared_ = false;
  if (!hosts.empty()) {
    std::vector<LookupResult> results = LookUpAll(hosts, progress);
    Transaction transaction(db_);
    for (size_t i = 0; i < hosts.size(); ++i) Record(hosts[i], results[i]);
    transaction.Commit();
  }
  known_complete_ = true;
  known_shared_ = true;
}

bool HostNameCache::KnownHostName(std::string_view host, std::string& name) const {
  if (!known_shared_) return false;
  char buffer[64];
  std::string longer;
  const std::string_view lowered = LoweredInto(host, buffer, longer);
  if (std::optional<std::string_view> known = known_.Find(lowered)) {
    name.assign(*known);
    return true;
  }
  name.assign(lowered);
  return !IsAddressHost(host);
}

bool HostNameCache::KnowsAddress(std::string_view host) const {
  if (!known_shared_) return false;
  char buffer[64];
  std::string longer;
  return known_.Find(LoweredInto(host, buffer, longer)).has_value();
}

void HostNameCache::Finish() { known_ = KnownNames(kKnownNamesBudget); }

std::vector<LookupResult> HostNameCache::LookUpAll(const std::vector<std::string>& hosts,
                                                   Progress& progress) {
  std::vector<IpAddress> addresses;
  addresses.reserve(hosts.size());
  for (const std::string& host : hosts) addresses.push_back(*ParseIpAddress(host));
  std::vector<LookupResult> results(hosts.size());
  size_t done = 0;
  auto show_progress = [&progress, &done, total = hosts.size()] {
    progress.SetStatus(LookupStatusText(done, total));
    progress.Yield();
  };
  auto keep = [&results, &done](size_t index, LookupResult result) {
    results[index] = std::move(result);
    ++done;
  };
  show_progress();
  LookupAll(resolver(), addresses, kLookupsInFlight, kYieldEveryMs, keep, show_progress);
  return results;
}

std::string HostNameCache::ResolveHostName(std::string_view host) {
  if (!IsAddressHost(host)) return AsciiLower(host);
  MatchCacheToMode();
  std::string lowered = AsciiLower(host);
  if (std::optional<std::string_view> known = known_.Find(lowered)) return std::string(*known);
  if (std::optional<std::string> cached = CachedName(lowered)) return *cached;
  if (failed_.contains(lowered)) return lowered;
  std::optional<IpAddress> address = ParseIpAddress(host);
  LookupResult result = address ? LookupHostByAddress(resolver(), *address) : NotAskable();
  return AsciiLower(Record(host, result));
}

std::optional<std::string> HostNameCache::CachedName(std::string_view host) {
  std::string lowered = AsciiLower(host);
  cache_query_.Reset();
  cache_query_.Bind(1, std::string_view(lowered));
  std::optional<std::string> name;
  if (cache_query_.Step()) name.emplace(AsciiLower(cache_query_.Text(0)));
  cache_query_.Reset();
  if (name && !known_complete_) known_.Add(lowered, *name);
  return name;
}

void HostNameCache::AddRow(std::string_view ip, std::string_view host) {
  new_row_.Set(0, ip);
  new_row_.Set(1, host);
  new_row_.Store();
}

std::string HostNameCache::Record(std::string_view host, const LookupResult& result) {
  if (result.outcome == LookupResult::Outcome::kFailed) {
    failed_.insert(AsciiLower(host));
    return std::string(host);
  }
  std::string name = NameToCache(host, result);
  if (cache_confirmed_ && !options_.confirm && name != host) {
    RemoveSetting(db_, kNameCacheSetting, kConfirmedValue);
    cache_confirmed_ = false;
  }
  AddRow(host, name);
  if (!known_complete_) known_.Add(AsciiLower(host), AsciiLower(name));
  return name;
}

// The distinct hosts of the log that are IP addresses not cached yet, in the order of their
// first line. Hosts that differ only in letter case count once, as the first one's row will
// answer for the others. The pass reads nametmp inside one transaction, so that its queries do
// not each take the file's lock.
std::vector<std::string> HostNameCache::UncachedAddresses(const LogHosts& log_hosts) {
  std::unordered_set<std::string> uncached;
  std::vector<std::string> hosts;
  Transaction reading(db_);
  std::string lowered;
  log_hosts([&](std::string_view host) {
    lowered = AsciiLower(host);
    if (known_.Find(lowered)) return;
    if (!IsAddressHost(host) || !ParseIpAddress(host) || uncached.contains(lowered)) return;
    if (!whole_cache_ && CachedName(lowered)) return;
    uncached.insert(lowered);
    hosts.emplace_back(host);
  });
  reading.Commit();
  return hosts;
}

Resolver& HostNameCache::resolver() {
  if (!resolver_) resolver_ = std::make_unique<Resolver>(options_);
  return *resolver_;
}

}  // namespace movrel
