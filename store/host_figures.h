// The figures of the entries one writer stores, gathered per host in memory and added to the host
// summary with one upsert per host, instead of a trigger's upsert per entry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace movrel {

// Lives inside the writer's transaction: made right after it begins (it turns the summary's
// triggers off), Write() right before the commit (it writes the figures and turns the triggers
// on again). Should the transaction roll back instead, the rollback restores the triggers and
// the summary alike.
class HostFigures {
 public:
  explicit HostFigures(Database& db);
  HostFigures(const HostFigures&) = delete;
  HostFigures& operator=(const HostFigures&) = delete;

  // One entry that the writer has just stored, with its remotehost and logtime as stored.
  void Add(std::string_view host, std::string_view logtime) { Add(host, logtime, HostHash(host)); }
  // The same, with `host_hash` = HostHash(host) computed beforehand (as on a worker thread).
  void Add(std::string_view host, std::string_view logtime, size_t host_hash);
  static size_t HostHash(std::string_view host) { return std::hash<std::string_view>{}(host); }
  // Adds every host's figures to the summary and creates the triggers again.
  void Write();

  // More distinct hosts than this (about 130 bytes each, 13 MB in all) are written out early,
  // so that memory stays bounded when a log holds a great many addresses. Every write-out costs
  // an upsert per host held, and the frequent visitors come back after each one, so the bound
  // lies well above the hosts of an ordinary log (at 50,000, a log of a million entries from
  // 60,000 hosts was written out five times, which cost a second).
  static constexpr size_t kMaxHostsHeld = 100'000;

 private:
  // A logtime as the merge stores it, 'YYYY-MM-DD HH:MM:SS', held without a heap block. Other
  // lengths never come from the merge; they go to the summary at once.
  static constexpr size_t kTimeLength = 19;
  using TimeText = std::array<char, kTimeLength>;
  struct Host {
    std::string name;
    size_t hash;
    int64_t hits;
    TimeText firsttime, lasttime;
  };

  Host& HostOf(std::string_view name, size_t hash, const TimeText& logtime);
  void GrowSlots();
  void AddAtOnce(std::string_view host, std::string_view logtime);
  void Flush();

  Database& db_;
  // The hosts held, found through an open-addressing table of indexes into `hosts_` (index + 1;
  // 0 is a free slot), at most half full. A node-based map took about twice as long a lookup
  // (its cache misses) once a log had tens of thousands of hosts.
  std::vector<Host> hosts_;
  std::vector<uint32_t> slots_;
  // The host of the entry before, as entries of one visitor tend to come in runs.
  size_t last_ = SIZE_MAX;
};

}  // namespace movrel
