/*
 * Folds log entries into one row per host in memory and writes the rows to the host summary in
 * batches. Add finds or makes the row through HostOf; Flush writes all rows, either when too many
 * are held or from Write. Both slots_ and last_ refer to positions in hosts_, so whatever reorders
 * or empties hosts_ must reset them.
 */
#include "store/host_figures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "store/host_summary.h"

namespace movrel {
namespace {

template <size_t N>
std::string_view View(const std::array<char, N>& time) {
  return {time.data(), N};
}

}  // namespace

HostFigures::HostFigures(Database& db) : db_(db), slots_(1024, 0) { DropHostSummaryTriggers(db_); }

void HostFigures::Add(std::string_view host, std::string_view logtime, size_t host_hash) {
  if (logtime.size() != kTimeLength) return AddAtOnce(host, logtime);
  TimeText time;
  std::memcpy(time.data(), logtime.data(), kTimeLength);
  Host& held = HostOf(host, host_hash, time);
  // Times in this fixed format sort as text in time order. A new host starts with both times equal
  // to this one and no hits, so neither branch runs and its count becomes 1.
  if (logtime < View(held.firsttime)) {
    held.firsttime = time;
  } else if (logtime > View(held.lasttime)) {
    held.lasttime = time;
  }
  ++held.hits;
  // Last, because Flush empties hosts_ and leaves `held` dangling.
  if (hosts_.size() > kMaxHostsHeld) Flush();
}

HostFigures::Host& HostFigures::HostOf(std::string_view name, size_t hash,
                                       const TimeText& logtime) {
  if (last_ < hosts_.size() && hosts_[last_].hash == hash && hosts_[last_].name == name) {
    return hosts_[last_];
  }
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) {
      hosts_.push_back({std::string(name), hash, 0, logtime, logtime});
      slots_[slot] = static_cast<uint32_t>(hosts_.size());
      // With 1024 slots the 513th host doubles them to 2048. The free slots this guarantees end
      // the probe for an unknown name, and the mask needs a power of two.
      if (2 * hosts_.size() > slots_.size()) GrowSlots();
      last_ = hosts_.size() - 1;
      return hosts_.back();
    }
    Host& held = hosts_[slots_[slot] - 1];
    if (held.hash == hash && held.name == name) {
      last_ = slots_[slot] - 1;
      return held;
    }
  }
}

void HostFigures::GrowSlots() {
  std::vector<uint32_t> slots(2 * slots_.size(), 0);
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < hosts_.size(); ++i) {
    size_t slot = hosts_[i].hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(i + 1);
  }
  slots_.swap(slots);
}

void HostFigures::AddAtOnce(std::string_view host, std::string_view logtime) {
  Statement upsert(db_, kAddToHostSummary);
  upsert.Bind({host, int64_t{1}, logtime, logtime});
  upsert.Step();
}

void HostFigures::Write() {
  Flush();
  CreateHostSummaryTriggers(db_);
}

// In host order, so that the upserts walk the summary's tree from one end to the other.
void HostFigures::Flush() {
  // Sorting invalidates the indexes in slots_; no lookup happens before they are cleared below.
  std::sort(hosts_.begin(), hosts_.end(),
            [](const Host& a, const Host& b) { return a.name < b.name; });
  Statement upsert(db_, kAddToHostSummary);
  for (const Host& held : hosts_) {
    // The views point into hosts_, which must not change until Reset.
    upsert.BindBorrowed(
        {std::string_view(held.name), held.hits, View(held.firsttime), View(held.lasttime)});
    upsert.Step();
    upsert.Reset();
  }
  hosts_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
  last_ = SIZE_MAX;
}

}  // namespace movrel
