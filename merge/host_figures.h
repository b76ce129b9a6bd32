// The figures of the entries one writer stores, gathered per host in memory and added to the host
// summary with one upsert per host, instead of a trigger's upsert per entry. The gathering can
// happen on other threads than the writer's, each in a tally of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/robot_agents.h"

namespace movrel {

// The figures of some stored entries per host, in memory only: how many, the earliest and the
// latest logtime. One thread at a time.
class HostTally {
 public:
  HostTally();

  // One stored entry, with its remotehost and logtime as stored, `host_hash` =
  // HostHash(host), and whether it is no robot's (RobotAgents).
  void Add(std::string_view host, std::string_view logtime, size_t host_hash, bool human = true);
  static size_t HostHash(std::string_view host) { return std::hash<std::string_view>{}(host); }
  // Adds the figures of `other` to this tally's and empties `other`.
  void Take(HostTally& other);

  // Distinct hosts held (those of the odd times counted once each).
  size_t hosts() const { return hosts_.size() + odd_times_.size(); }
  // Adds every host's figures to the summary and empties the tally.
  void WriteTo(Database& db);

 private:
  // A logtime as the merge stores it, 'YYYY-MM-DD HH:MM:SS', held without a heap block. Entries
  // with a time of another length are kept one by one and go to the summary as they are.
  static constexpr size_t kTimeLength = 19;
  using TimeText = std::array<char, kTimeLength>;
  struct Host {
    std::string name;
    int64_t hits, humanhits;
    TimeText firsttime, lasttime;
  };
  struct OddTime {
    std::string host, logtime;
    bool human;
  };
  // A slot of the table: the host's hash, and its index in `hosts_` + 1 (0: a free slot). The
  // hash sits in the slot so that a lookup touches no host but the one it finds.
  struct Slot {
    size_t hash;
    uint32_t host;
  };

  Host& HostOf(std::string_view name, size_t hash, const TimeText& logtime);
  void AddFigures(std::string_view name, size_t hash, int64_t hits, int64_t humanhits,
                  const TimeText& firsttime, const TimeText& lasttime);
  void GrowSlots();
  void Clear();

  // The hosts held, in one vector, found through an open-addressing table of slots, at most half
  // full.
  std::vector<Host> hosts_;
  std::vector<Slot> slots_;
  std::vector<OddTime> odd_times_;
  // The host of the entry before, as entries of one visitor tend to come in runs.
  size_t last_ = SIZE_MAX;
};

// Lives inside the writer's transaction: made right after it begins (it turns the summary's
// triggers off), Write() right before the commit (it writes the figures and turns the triggers
// on again). Should the transaction roll back instead, the rollback restores the triggers and
// the summary alike.
class HostFigures {
 public:
  explicit HostFigures(Database& db);
  HostFigures(const HostFigures&) = delete;
  HostFigures& operator=(const HostFigures&) = delete;

  // One entry that the writer has just stored, with its remotehost, logtime and useragent as
  // stored.
  void Add(std::string_view host, std::string_view logtime, std::string_view useragent = {}) {
    Add(host, logtime, HostTally::HostHash(host), !robots_.Matches(useragent));
  }
  void Add(std::string_view host, std::string_view logtime, size_t host_hash, bool human);

  // The store's robot tokens, for whoever tallies entries (any thread).
  const RobotAgents& robots() const { return robots_; }

  // A tally for another thread to add stored entries to, which no other thread holds until it
  // is given back (any thread may borrow one, the writer's included).
  class Loan {
   public:
    explicit Loan(HostFigures& figures);
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan();
    HostTally& tally() { return *tally_; }

   private:
    HostFigures& figures_;
    HostTally* tally_;
  };

  // On the writer's thread, every now and then: once the tallies given back and the writer's own
  // hold more than kMaxHostsHeld hosts, they are written out early.
  void KeepBounded();
  // Adds every host's figures to the summary and creates the triggers again. No tally may be
  // out on loan.
  void Write();

  // More distinct hosts than this (about 130 bytes each, 13 MB in all) are written out early,
  // so that memory stays bounded when a log holds a great many addresses. Every write-out costs
  // an upsert per host held, and the frequent visitors come back after each one, so the bound
  // lies well above the hosts of an ordinary log.
  static constexpr size_t kMaxHostsHeld = 100'000;

 private:
  HostTally* Borrow();
  void GiveBack(HostTally* tally);
  // Takes the tallies given back into the writer's own.
  void CollectReturned();

  Database& db_;
  RobotAgents robots_;
  bool into_empty_ = false;  // whether the summary was empty
  HostTally own_;            // the writer's
  std::mutex mutex_;
  // Guarded by mutex_: every tally lent so far, those given back and the hosts they hold.
  std::vector<std::unique_ptr<HostTally>> lent_;
  std::vector<HostTally*> returned_;
  size_t returned_hosts_ = 0;
};

}  // namespace movrel
