#include "merge/host_figures.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "store/host_summary.h"

namespace movrel {
namespace {

template <size_t N>
std::string_view View(const std::array<char, N>& time) {
  return {time.data(), N};
}

}  // namespace

// ---- HostTally ----

HostTally::HostTally() : slots_(1024, Slot{0, 0}) {}

void HostTally::Add(std::string_view host, std::string_view logtime, size_t host_hash,
                    bool human) {
  if (logtime.size() != kTimeLength) {
    odd_times_.push_back({std::string(host), std::string(logtime), human});
    return;
  }
  TimeText time;
  std::memcpy(time.data(), logtime.data(), kTimeLength);
  AddFigures(host, host_hash, 1, human ? 1 : 0, time, time);
}

// A host found for the first time starts with no hits and `logtime` as both its times.
HostTally::Host& HostTally::HostOf(std::string_view name, size_t hash, const TimeText& logtime) {
  if (last_ < hosts_.size() && hosts_[last_].name == name) return hosts_[last_];
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot].host == 0) {
      hosts_.push_back({std::string(name), 0, 0, logtime, logtime});
      slots_[slot] = {hash, static_cast<uint32_t>(hosts_.size())};
      last_ = hosts_.size() - 1;
      if (2 * hosts_.size() > slots_.size()) GrowSlots();
      return hosts_[last_];
    }
    if (slots_[slot].hash == hash && hosts_[slots_[slot].host - 1].name == name) {
      last_ = slots_[slot].host - 1;
      return hosts_[last_];
    }
  }
}

void HostTally::AddFigures(std::string_view name, size_t hash, int64_t hits, int64_t humanhits,
                           const TimeText& firsttime, const TimeText& lasttime) {
  Host& held = HostOf(name, hash, firsttime);
  if (View(firsttime) < View(held.firsttime)) held.firsttime = firsttime;
  if (View(lasttime) > View(held.lasttime)) held.lasttime = lasttime;
  held.hits += hits;
  held.humanhits += humanhits;
}

void HostTally::Take(HostTally& other) {
  for (const Slot& slot : other.slots_) {
    if (slot.host == 0) continue;
    const Host& host = other.hosts_[slot.host - 1];
    AddFigures(host.name, slot.hash, host.hits, host.humanhits, host.firsttime, host.lasttime);
  }
  for (auto& odd : other.odd_times_) odd_times_.push_back(std::move(odd));
  other.Clear();
}

void HostTally::GrowSlots() {
  std::vector<Slot> slots(2 * slots_.size(), Slot{0, 0});
  const size_t mask = slots.size() - 1;
  for (const Slot& held : slots_) {
    if (held.host == 0) continue;
    size_t slot = held.hash & mask;
    while (slots[slot].host != 0) slot = (slot + 1) & mask;
    slots[slot] = held;
  }
  slots_.swap(slots);
}

// In host order, so that the upserts walk the summary's tree from one end to the other.
void HostTally::WriteTo(Database& db) {
  std::sort(hosts_.begin(), hosts_.end(),
            [](const Host& a, const Host& b) { return a.name < b.name; });
  Statement upsert(db, kAddToHostSummary);
  for (const Host& held : hosts_) {
    upsert.BindBorrowed({std::string_view(held.name), held.hits, View(held.firsttime),
                         View(held.lasttime), held.humanhits});
    upsert.Step();
    upsert.Reset();
  }
  for (const OddTime& odd : odd_times_) {
    upsert.BindBorrowed({std::string_view(odd.host), int64_t{1}, std::string_view(odd.logtime),
                         std::string_view(odd.logtime), int64_t{odd.human ? 1 : 0}});
    upsert.Step();
    upsert.Reset();
  }
  Clear();
}

void HostTally::Clear() {
  hosts_.clear();
  odd_times_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
  last_ = SIZE_MAX;
}

// ---- HostFigures ----

// Into an empty summary (a first run) every host goes in new and changed: the index of the
// changed hosts is built once at the end instead of taking them one by one. The triggers go
// first: the transaction's first statement must write, or it could not wait for another writer.
HostFigures::HostFigures(Database& db) : db_(db), robots_(std::vector<std::string>{}) {
  DropHostSummaryTriggers(db_);
  robots_ = RobotAgents::Stored(db_);
  into_empty_ = db_.QueryInteger("select not exists (select 1 from hostsummary)") != 0;
  if (into_empty_) DropChangedHostsIndex(db_);
}

void HostFigures::Add(std::string_view host, std::string_view logtime, size_t host_hash,
                      bool human) {
  own_.Add(host, logtime, host_hash, human);
  if (own_.hosts() > kMaxHostsHeld) own_.WriteTo(db_);
}

HostFigures::Loan::Loan(HostFigures& figures) : figures_(figures), tally_(figures.Borrow()) {}

HostFigures::Loan::~Loan() { figures_.GiveBack(tally_); }

HostTally* HostFigures::Borrow() {
  std::lock_guard lock(mutex_);
  if (returned_.empty()) return lent_.emplace_back(std::make_unique<HostTally>()).get();
  HostTally* tally = returned_.back();
  returned_.pop_back();
  returned_hosts_ -= tally->hosts();
  return tally;
}

void HostFigures::GiveBack(HostTally* tally) {
  std::lock_guard lock(mutex_);
  returned_.push_back(tally);
  returned_hosts_ += tally->hosts();
}

void HostFigures::CollectReturned() {
  std::lock_guard lock(mutex_);
  for (HostTally* tally : returned_) own_.Take(*tally);
  returned_hosts_ = 0;
}

void HostFigures::KeepBounded() {
  {
    std::lock_guard lock(mutex_);
    if (own_.hosts() + returned_hosts_ <= kMaxHostsHeld) return;
  }
  CollectReturned();
  if (own_.hosts() > kMaxHostsHeld) own_.WriteTo(db_);
}

void HostFigures::Write() {
  CollectReturned();
  {
    std::lock_guard lock(mutex_);
    assert(returned_.size() == lent_.size() && "a tally is still out on loan");
  }
  own_.WriteTo(db_);
  if (into_empty_) EnsureHostSummaryIndexes(db_);
  CreateHostSummaryTriggers(db_);
}

}  // namespace movrel
