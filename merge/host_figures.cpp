#include "merge/host_figures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

#include "store/host_summary.h"

namespace movrel {
namespace {

constexpr size_t kTimeLength = 19;

// Where 'YYYY-MM-DD HH:MM:SS' has other characters than digits.
constexpr char Separator(size_t i) {
  switch (i) {
    case 4:
    case 7:
      return '-';
    case 10:
      return ' ';
    case 13:
    case 16:
      return ':';
    default:
      return 0;
  }
}

void WriteTime(uint64_t packed, char* text) {
  for (size_t i = kTimeLength; i-- > 0;) {
    if (const char separator = Separator(i)) {
      text[i] = separator;
    } else {
      text[i] = static_cast<char>('0' + packed % 10);
      packed /= 10;
    }
  }
}

// Hosts written out with one statement each, as many as fit: fewer statements spare SQLite most
// of its work per row.
constexpr int kHostsPerUpsert = 64;

// Adds entries to the figures of `hosts` hosts in one statement, five parameters each: ?1 the
// first host, ?2 its number of entries, ?3 and ?4 their earliest and latest logtime, ?5 how many
// of them are no robot's; ?6 to ?10 the second host's, and so on. The times fold in as the
// summary's insert trigger folds an entry's. A stale host stays stale. With kMarked each row is
// marked changed; with kListed its `changed` stays as it was (a new row gets 0).
std::string AddToHostSummary(int hosts, HostMark mark) {
  const bool marked = mark == HostMark::kMarked;
  std::string sql =
      "INSERT INTO hostsummary (host, hits, firsttime, lasttime, humanhits, changed) VALUES ";
  for (int i = 0; i < hosts; ++i) {
    const std::string first = std::to_string(5 * i + 1);
    sql.append(i > 0 ? ", " : "").append("(?").append(first);
    for (int k = 2; k <= 5; ++k) sql.append(", ?").append(std::to_string(5 * i + k));
    sql += marked ? ", 1)" : ", 0)";
  }
  return sql +
         " ON CONFLICT (host) DO UPDATE SET hits = hits + excluded.hits,"
         " humanhits = humanhits + excluded.humanhits," +
         (marked ? " changed = 1," : "") +
         " firsttime = coalesce(min(firsttime, excluded.firsttime), firsttime, excluded.firsttime),"
         " lasttime = coalesce(max(lasttime, excluded.lasttime), lasttime, excluded.lasttime)";
}

// Lists `hosts` hosts (?1, ?2, ...) in hostchanged, once each.
std::string ListChangedHosts(int hosts) {
  std::string sql = "INSERT OR IGNORE INTO hostchanged (host) VALUES ";
  for (int i = 1; i <= hosts; ++i) {
    sql.append(i > 1 ? ", (?" : "(?").append(std::to_string(i)) += ')';
  }
  return sql;
}

// The writer's tally gets what the budget leaves beside the lent tallies and the entries kept
// one by one: slots and records for as many hosts (a power of two) as leave at least
// kNameBytesPerHost bytes of names to each, and the rest for names.
constexpr size_t kNameBytesPerHost = 24;
constexpr size_t kFewestHosts = 64;

size_t OwnSpace(size_t budget) {
  const size_t taken =
      HostFigures::kLentTallies *
          HostTally::FixedBytes(HostFigures::kLentHosts, HostFigures::kLentNameBytes) +
      budget / HostFigures::kOddShare;
  return budget > taken ? budget - taken : 0;
}

size_t OwnHosts(size_t budget) {
  const size_t space = OwnSpace(budget);
  size_t hosts = std::bit_floor(std::max(space / kNameBytesPerHost, kFewestHosts));
  while (hosts > kFewestHosts &&
         HostTally::FixedBytes(hosts, hosts * kNameBytesPerHost) > space) {
    hosts /= 2;
  }
  return hosts;
}

size_t OwnNameBytes(size_t budget, size_t hosts) {
  const size_t space = OwnSpace(budget), fixed = HostTally::FixedBytes(hosts, 0);
  return std::max(space > fixed ? space - fixed : 0, hosts * kNameBytesPerHost);
}

}  // namespace

std::optional<uint64_t> PackedTime(std::string_view logtime) {
  if (logtime.size() != kTimeLength) return std::nullopt;
  uint64_t packed = 0;
  for (size_t i = 0; i < kTimeLength; ++i) {
    const char c = logtime[i];
    if (const char separator = Separator(i)) {
      if (c != separator) return std::nullopt;
    } else {
      if (c < '0' || c > '9') return std::nullopt;
      packed = packed * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  return packed;
}

std::string UnpackedTime(uint64_t packed) {
  std::string text(kTimeLength, ' ');
  WriteTime(packed, text.data());
  return text;
}

// ---- HostTally ----

HostTally::HostTally(size_t max_hosts, size_t name_bytes)
    : max_hosts_(max_hosts),
      name_bytes_(std::min<size_t>(name_bytes, std::numeric_limits<uint32_t>::max())),
      slots_(std::bit_ceil(2 * std::max<size_t>(max_hosts, 1)), Slot{0, 0}) {
  records_.reserve(max_hosts_);
  names_.reserve(name_bytes_);
}

size_t HostTally::FixedBytes(size_t max_hosts, size_t name_bytes) {
  return std::bit_ceil(2 * std::max<size_t>(max_hosts, 1)) * sizeof(Slot) +
         max_hosts * sizeof(Record) + name_bytes;
}

bool HostTally::HasRoomFor(size_t hosts, size_t name_bytes) const {
  return records_.size() + hosts <= max_hosts_ && names_.size() + name_bytes <= name_bytes_;
}

void HostTally::Add(std::string_view host, std::string_view logtime, size_t host_hash,
                    bool human) {
  const std::optional<uint64_t> time = PackedTime(logtime);
  if (!time) {
    AddOdd({std::string(host), std::string(logtime), std::string(logtime), 1, human ? 1 : 0});
    return;
  }
  AddFigures(host, SlotHash(host_hash), 1, human ? 1 : 0, *time, *time);
}

HostTally::Record* HostTally::RecordOf(std::string_view name, uint32_t hash, uint64_t time) {
  if (last_ < records_.size() && NameOf(records_[last_]) == name) return &records_[last_];
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    Slot& held = slots_[slot];
    if (held.record == 0) {
      if (name.size() > std::numeric_limits<uint16_t>::max() || !HasRoomFor(1, name.size())) {
        return nullptr;
      }
      records_.push_back({time, time, 0, 0, static_cast<uint32_t>(names_.size()),
                          static_cast<uint16_t>(name.size())});
      names_.append(name);
      held = {hash, static_cast<uint32_t>(records_.size())};
      last_ = records_.size() - 1;
      return &records_[last_];
    }
    if (held.hash == hash && NameOf(records_[held.record - 1]) == name) {
      last_ = held.record - 1;
      return &records_[last_];
    }
  }
}

void HostTally::AddFigures(std::string_view name, uint32_t hash, int64_t hits, int64_t humanhits,
                           uint64_t firsttime, uint64_t lasttime) {
  Record* held = RecordOf(name, hash, firsttime);
  if (held == nullptr) {
    AddOdd({std::string(name), UnpackedTime(firsttime), UnpackedTime(lasttime), hits, humanhits});
    return;
  }
  held->firsttime = std::min(held->firsttime, firsttime);
  held->lasttime = std::max(held->lasttime, lasttime);
  held->hits += hits;
  held->humanhits += humanhits;
}

void HostTally::AddOdd(OddFigures figures) {
  odd_bytes_ += sizeof(OddFigures) + figures.host.capacity() + figures.firsttime.capacity() +
                figures.lasttime.capacity();
  odd_.push_back(std::move(figures));
}

void HostTally::Take(HostTally& other) {
  for (const Slot& slot : other.slots_) {
    if (slot.record == 0) continue;
    const Record& held = other.records_[slot.record - 1];
    AddFigures(other.NameOf(held), slot.hash, held.hits, held.humanhits, held.firsttime,
               held.lasttime);
  }
  for (OddFigures& odd : other.odd_) AddOdd(std::move(odd));
  other.Clear();
}

// In host order, so that the upserts walk the summary's tree from one end to the other.
void HostTally::WriteTo(Database& db, HostMark mark) {
  std::sort(records_.begin(), records_.end(),
            [this](const Record& a, const Record& b) { return NameOf(a) < NameOf(b); });
  const bool listed = mark == HostMark::kListed;
  std::optional<Statement> many, list_many, list_one;
  Statement one(db, AddToHostSummary(1, mark));
  if (listed) list_one.emplace(db, ListChangedHosts(1));
  std::array<char, 2 * kTimeLength * kHostsPerUpsert> times;
  size_t done = 0;
  const auto bind = [&](Statement& upsert, int first, const Record& held, char* text) {
    WriteTime(held.firsttime, text);
    WriteTime(held.lasttime, text + kTimeLength);
    const BoundValue values[] = {NameOf(held), held.hits, std::string_view(text, kTimeLength),
                                 std::string_view(text + kTimeLength, kTimeLength),
                                 held.humanhits};
    for (const BoundValue& value : values) upsert.BindBorrowed(first++, value);
  };
  const auto list = [&](std::string_view host) {
    if (!listed) return;
    list_one->BindBorrowed(1, host);
    list_one->Step();
    list_one->Reset();
  };
  if (records_.size() >= kHostsPerUpsert) {
    many.emplace(db, AddToHostSummary(kHostsPerUpsert, mark));
    if (listed) list_many.emplace(db, ListChangedHosts(kHostsPerUpsert));
  }
  for (; records_.size() - done >= kHostsPerUpsert; done += kHostsPerUpsert) {
    for (int row = 0; row < kHostsPerUpsert; ++row) {
      const Record& held = records_[done + static_cast<size_t>(row)];
      bind(*many, 1 + 5 * row, held, times.data() + 2 * kTimeLength * static_cast<size_t>(row));
      if (listed) list_many->BindBorrowed(1 + row, NameOf(held));
    }
    many->Step();
    many->ResetKeepingBindings();
    if (listed) {
      list_many->Step();
      list_many->ResetKeepingBindings();
    }
  }
  for (; done < records_.size(); ++done) {
    bind(one, 1, records_[done], times.data());
    one.Step();
    one.Reset();
    list(NameOf(records_[done]));
  }
  for (const OddFigures& odd : odd_) {
    one.BindBorrowed({std::string_view(odd.host), odd.hits, std::string_view(odd.firsttime),
                      std::string_view(odd.lasttime), odd.humanhits});
    one.Step();
    one.Reset();
    list(odd.host);
  }
  Clear();
}

void HostTally::Clear() {
  records_.clear();
  names_.clear();
  odd_ = {};
  odd_bytes_ = 0;
  std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
  last_ = SIZE_MAX;
}

// ---- HostFigures ----

// Into an empty summary (a first run) every host goes in new and marked changed: the index of
// the changed hosts is built once at the end instead of taking them one by one. Into one with
// rows, the hosts are listed in hostchanged instead (see HostMark). The triggers go
// first: the transaction's first statement must write, or it could not wait for another writer.
HostFigures::HostFigures(Database& db, size_t budget)
    : db_(db),
      robots_(std::vector<std::string>{}),
      budget_(budget),
      max_hosts_(OwnHosts(budget)),
      own_(max_hosts_, OwnNameBytes(budget, max_hosts_)) {
  DropHostSummaryTriggers(db_);
  robots_ = StoredRobotAgents(db_);
  into_empty_ = db_.QueryInteger("select not exists (select 1 from hostsummary)") != 0;
  if (into_empty_) DropChangedHostsIndex(db_);
}

void HostFigures::Add(std::string_view host, std::string_view logtime, size_t host_hash,
                      bool human) {
  std::lock_guard lock(mutex_);
  if (!own_.HasRoomFor(1, host.size())) WriteOut();
  own_.Add(host, logtime, host_hash, human);
  WriteOutIfFull();
}

HostFigures::Loan::Loan(HostFigures& figures) : figures_(figures), tally_(figures.Borrow()) {}

HostFigures::Loan::~Loan() { figures_.GiveBack(tally_); }

HostTally* HostFigures::Borrow() {
  std::lock_guard lock(mutex_);
  if (returned_.empty()) {
    return lent_.emplace_back(std::make_unique<HostTally>(kLentHosts, kLentNameBytes)).get();
  }
  HostTally* tally = returned_.back();
  returned_.pop_back();
  return tally;
}

// A tally the writer's has no room for keeps its figures until the writer's thread has written
// out its own; the next borrower adds to them.
void HostFigures::GiveBack(HostTally* tally) {
  std::lock_guard lock(mutex_);
  if (own_.HasRoomFor(*tally)) {
    own_.Take(*tally);
  } else {
    one_kept_back_ = true;
  }
  returned_.push_back(tally);
}

void HostFigures::KeepBounded() {
  std::lock_guard lock(mutex_);
  WriteOutIfFull();
}

// Full when a tally was kept back, or when the lent tallies, each as full as it can be, might
// not all fit, or when the entries kept one by one have taken their share of the budget.
void HostFigures::WriteOutIfFull() {
  const size_t lent = lent_.size();
  if (!one_kept_back_ && own_.HasRoomFor(lent * kLentHosts, lent * kLentNameBytes) &&
      own_.odd_bytes() <= budget_ / kOddShare) {
    return;
  }
  WriteOut();
}

void HostFigures::WriteOut() {
  own_.WriteTo(db_, mark());
  one_kept_back_ = false;
  for (HostTally* tally : returned_) {
    if (tally->empty()) continue;
    if (!own_.HasRoomFor(*tally)) own_.WriteTo(db_, mark());
    own_.Take(*tally);
  }
}

void HostFigures::Write() {
  {
    std::lock_guard lock(mutex_);
    assert(returned_.size() == lent_.size() && "a tally is still out on loan");
    WriteOut();
    own_.WriteTo(db_, mark());
    // The memory goes before the indexes are built.
    own_ = HostTally(0, 0);
    returned_.clear();
    lent_.clear();
  }
  if (into_empty_) EnsureHostSummaryIndexes(db_);
  CreateHostSummaryTriggers(db_);
}

}  // namespace movrel
