// What the merge asks before it inserts: which entries of a time span the store already holds.
// A repeat run meets its whole log in the store; reading a batch's span in one range of the
// store's key (which is led by the time) and comparing in memory is much cheaper than letting
// every insert look for its entry and refuse it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace movrel {

// An entry's key: its nine values, as the store would hold them, in one comparable text, each
// value tagged with its type, texts with their length. Equal keys mean entries equal in all
// nine columns, with the same types, as the store's key compares them.
void AppendKeyText(std::string_view text, std::string& key);
void AppendKeyInteger(int64_t value, std::string& key);
// The hash the probe files a key under; the merge's workers compute it ahead.
inline size_t KeyHash(std::string_view key) { return std::hash<std::string_view>()(key); }

class StoredEntryProbe {
 public:
  // Prepares its query on `db`, which must outlive it; `limit` bounds the rows one span may read.
  StoredEntryProbe(Database& db, size_t limit);

  // Reads the keys of the stored entries whose time lies in [first, last]; returns whether it
  // did. A span that holds more than `limit` entries (a log far from time order) is not read,
  // and then no entry counts as new: the inserts alone decide.
  bool Load(std::string_view first, std::string_view last);
  // Whether an entry with `key` (whose KeyHash is `hash`) is certainly new: the span was read,
  // holds no entry with this key, and none was claimed since. From then on the key counts as
  // held; `key` must stay valid until the next Load. A "no" after a read span is always right:
  // a stored or claimed entry with the same key makes the store refuse this one.
  bool ClaimNew(std::string_view key, size_t hash) { return loaded_ && keys_.Insert(key, hash); }

 private:
  // Keys in an open-addressing table, at most half full, that forgets them all at once. A key is
  // a view into the caller's text, so adding one allocates nothing but, now and then, a larger
  // table.
  class KeySet {
   public:
    KeySet();
    // Adds `key` (not empty; it must stay valid until Clear); false when an equal key is in.
    bool Insert(std::string_view key, size_t hash);
    void Clear();

   private:
    struct Slot {
      const char* bytes = nullptr;  // null: a free slot
      size_t size = 0;
      size_t hash = 0;
    };
    void Grow();

    std::vector<Slot> slots_;
    std::vector<size_t> filled_;  // the slots in use, so that Clear touches only those
  };

  // Appends the key of the row the range query stands on to stored_; false, with nothing
  // appended, when a value is of another type.
  bool AppendStoredKey();

  Statement range_;
  size_t limit_;
  bool loaded_ = false;
  std::string stored_;        // the keys of the span back to back; keys_ points into it
  std::vector<size_t> ends_;  // where each key ends in stored_
  KeySet keys_;
};

}  // namespace movrel
