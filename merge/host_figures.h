// The figures of the entries one writer stores, gathered per host in memory and added to the host
// summary with one upsert per host, instead of a trigger's upsert per entry. The gathering can
// happen on other threads than the writer's, each in a tally of its own, and takes a bounded
// amount of memory however many hosts the entries name: once the tallies are full, their figures
// go to the summary and the tallies start again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/robot_agents.h"

namespace movrel {

// How the merge, with the summary's triggers off, tells stage 3 which hosts it changed. Into an
// empty summary it marks each row `changed`, as every host is new. Into one that has rows it
// lists them in hostchanged instead (store/host_summary.h) and leaves `changed` as it was: a
// cron run changes a quarter of a large summary's rows, spread over all its pages, and stage 3
// would write every one of those pages again only to clear the marks. Stage 3 takes the listed
// hosts with the marked ones and empties the list; a run that fails before leaves it for the
// next.
enum class HostMark { kMarked, kListed };

// A logtime as the merge stores it, 'YYYY-MM-DD HH:MM:SS' with digits where the pattern has
// them, as one number that orders as the text does; none for any other text.
std::optional<uint64_t> PackedTime(std::string_view logtime);
// The text of a packed time, 19 characters.
std::string UnpackedTime(uint64_t packed);

// The figures of some stored entries per host, in memory only: how many, how many no robot's,
// the earliest and the latest logtime. One thread at a time. The memory is fixed when the tally
// is made: a slot table for `max_hosts` hosts and a buffer of `name_bytes` for their names, all
// in one piece each. What does not fit (a host beyond those, a time not as the merge writes
// times, a name longer than a record holds) is kept entry by entry and goes to the summary as it
// is.
class HostTally {
 public:
  HostTally(size_t max_hosts, size_t name_bytes);

  // One stored entry, with its remotehost and logtime as stored, `host_hash` =
  // HostHash(host), and whether it is no robot's (RobotAgents).
  void Add(std::string_view host, std::string_view logtime, size_t host_hash, bool human = true);
  static size_t HostHash(std::string_view host) { return std::hash<std::string_view>{}(host); }
  // Adds the figures of `other` to this tally's and empties `other`.
  void Take(HostTally& other);

  // Whether `hosts` more hosts with names of `name_bytes` in all would all get a record.
  bool HasRoomFor(size_t hosts, size_t name_bytes) const;
  bool HasRoomFor(const HostTally& other) const {
    return HasRoomFor(other.records_.size(), other.names_.size());
  }

  bool empty() const { return records_.empty() && odd_.empty(); }
  // Distinct hosts held (those kept entry by entry counted once each).
  size_t hosts() const { return records_.size() + odd_.size(); }
  // The memory of a tally made for `max_hosts` and `name_bytes`, and the memory the entries
  // kept one by one take beside it.
  static size_t FixedBytes(size_t max_hosts, size_t name_bytes);
  size_t odd_bytes() const { return odd_bytes_; }

  // Adds every host's figures to the summary, in host order, marking or listing each host as
  // changed (see HostMark), and empties the tally.
  void WriteTo(Database& db, HostMark mark);

 private:
  // A host's figures, its name a stretch of names_.
  struct Record {
    uint64_t firsttime, lasttime;  // packed
    int64_t hits, humanhits;
    uint32_t name;
    uint16_t name_size;
  };
  // A slot of the table: 32 bits of the host's hash and its record's index + 1 (0: a free slot).
  // The hash sits in the slot so that a lookup touches no record but the one it finds.
  struct Slot {
    uint32_t hash;
    uint32_t record;
  };
  struct OddFigures {
    std::string host, firsttime, lasttime;
    int64_t hits, humanhits;
  };

  static uint32_t SlotHash(size_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }
  std::string_view NameOf(const Record& record) const {
    return {names_.data() + record.name, record.name_size};
  }
  // The record of `name`, made with `time` as both its times when the host is new; null when
  // the host is new and there is no room for it.
  Record* RecordOf(std::string_view name, uint32_t hash, uint64_t time);
  void AddFigures(std::string_view name, uint32_t hash, int64_t hits, int64_t humanhits,
                  uint64_t firsttime, uint64_t lasttime);
  void AddOdd(OddFigures figures);
  void Clear();

  size_t max_hosts_, name_bytes_;
  std::vector<Slot> slots_;  // a power of two, at least twice max_hosts_
  std::vector<Record> records_;
  std::string names_;
  std::vector<OddFigures> odd_;
  size_t odd_bytes_ = 0;
  // The record of the entry before, as entries of one visitor tend to come in runs.
  size_t last_ = SIZE_MAX;
};

// Lives inside the writer's transaction: made right after it begins (it turns the summary's
// triggers off), Write() right before the commit (it writes the figures and turns the triggers
// on again). Should the transaction roll back instead, the rollback restores the triggers and
// the summary alike.
//
// The tallies of a merge share one budget of memory: the writer's, which gathers the figures of
// all, and the small ones lent to other threads, each of which holds a batch of entries until it
// is given back and added to the writer's. Once the writer's has no room left for what the lent
// ones may bring, its figures go to the summary (in host order) and it starts empty again.
class HostFigures {
 public:
  // The memory all tallies of a merge take together, at most: room for 65,536 hosts in the
  // writer's tally, so that a log of up to that many hosts goes to the summary once per host.
  // The merge's own work (its batches, SQLite's page cache of kMergeCacheKibibytes) takes some
  // 20 MiB beside it.
  static constexpr size_t kTallyBytes = size_t{6} << 20;
  // A lent tally holds this many hosts, with names of this many bytes in all, in a record each.
  static constexpr size_t kLentHosts = 512;
  static constexpr size_t kLentNameBytes = 16 * 1024;
  // The part of the budget kept for the lent tallies: this many at once (one per thread that
  // tallies) fit in it.
  static constexpr size_t kLentTallies = 4;
  // The entries kept one by one may take this part of the budget (1 / kOddShare) before they
  // are written out.
  static constexpr size_t kOddShare = 32;

  explicit HostFigures(Database& db, size_t budget = kTallyBytes);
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
  // is given back (any thread may borrow one, the writer's included). Its figures join the
  // writer's when it is given back.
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

  // On the writer's thread, every now and then (after each batch): writes the figures out once
  // the writer's tally has no room left for what the lent tallies may bring.
  void KeepBounded();
  // Adds every host's figures to the summary, frees the tallies and creates the triggers again.
  // No tally may be out on loan; none may be borrowed after.
  void Write();

  // The hosts the writer's tally holds at most (for tests).
  size_t max_hosts() const { return max_hosts_; }

 private:
  HostTally* Borrow();
  void GiveBack(HostTally* tally);
  // With mutex_ held, on the writer's thread.
  void WriteOutIfFull();
  void WriteOut();
  HostMark mark() const { return into_empty_ ? HostMark::kMarked : HostMark::kListed; }

  Database& db_;
  RobotAgents robots_;
  bool into_empty_ = false;  // whether the summary was empty
  size_t budget_, max_hosts_;
  // Guarded by mutex_: the writer's tally, every tally lent so far and those given back (which
  // may still hold figures, when the writer's had no room for them), and whether one did.
  std::mutex mutex_;
  HostTally own_;
  std::vector<std::unique_ptr<HostTally>> lent_;
  std::vector<HostTally*> returned_;
  bool one_kept_back_ = false;
};

}  // namespace movrel
