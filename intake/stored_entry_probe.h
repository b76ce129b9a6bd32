// What the merge asks before it inserts: which entries of a time span the store already holds.
// A repeat run meets its whole log in the store; reading a batch's span in one range of the
// store's key (which is led by the time) and comparing in memory is much cheaper than letting
// every insert look for its entry and refuse it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/database.h"

namespace movrel {

// An entry's nine values, as the store would hold them, in one comparable text: each value
// tagged with its type, texts with their length. Equal keys mean entries equal in all nine
// columns, with the same types, as the store's key compares them.
class EntryKey {
 public:
  void Clear() { bytes_.clear(); }
  void AddText(std::string_view text);
  void AddInteger(int64_t value);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class StoredEntryProbe {
 public:
  // Prepares its query on `db`, which must outlive it; `limit` bounds the rows one span may read.
  StoredEntryProbe(Database& db, size_t limit);

  // Reads the keys of the stored entries whose time lies in [first, last]. A span that holds
  // more than `limit` entries (a log far from time order) is not read: then Holds says no to
  // every key and the inserts decide alone.
  void Load(std::string_view first, std::string_view last);
  // Whether an entry with `key` was stored when the span was loaded. A false "no" only costs
  // an insert that the store refuses; a "yes" is always right.
  bool Holds(std::string_view key) const { return keys_.contains(key); }

 private:
  // The key of the row the range query stands on; false when a value is of another type.
  bool ReadKey(EntryKey& key) const;

  Statement range_;
  size_t limit_;
  std::string stored_;        // the keys of the span back to back; keys_ points into it
  std::vector<size_t> ends_;  // where each key ends in stored_
  std::unordered_set<std::string_view> keys_;
};

}  // namespace movrel
