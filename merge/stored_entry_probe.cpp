// A stored row takes part only if every value has the type the merge binds (text or integer):
// a null, a real or a blob put there by another program can never equal a new entry.
#include "merge/stored_entry_probe.h"

#include <cassert>

#include "store/schema.h"

namespace movrel {
namespace {

std::string RangeQuery() {
  return "select " + LogColumnList() +
         " from accesslog where logtime >= ?1 and logtime <= ?2 limit ?3";
}

}  // namespace

// The tag and the size keep the joined columns of a key apart: "ab" then "c" differs from "a" then
// "bc", and the text "1" from the integer 1. "ab" takes 7 bytes: the tag, four of size, two of
// text.
void AppendKeyText(std::string_view text, std::string& key) {
  uint32_t size = static_cast<uint32_t>(text.size());
  key += 't';
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(text);
}

void AppendKeyInteger(int64_t value, std::string& key) {
  key += 'i';
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

StoredEntryProbe::StoredEntryProbe(Database& db, size_t limit)
    : range_(db, RangeQuery()), limit_(limit) {}

// The size must be a power of two, as a hash is cut to a slot index with size - 1 as the mask.
StoredEntryProbe::KeySet::KeySet() : slots_(1024) {}

// Returns false when an equal key is already there. The slot keeps a pointer to the key's bytes,
// not a copy, so they must stay in place until Clear().
bool StoredEntryProbe::KeySet::Insert(std::string_view key, size_t hash) {
  assert(!key.empty());
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.bytes == nullptr) {
      slot = {key.data(), key.size(), hash};
      filled_.push_back(i);
      // At most half the slots stay filled, so a search always meets a free one and ends. The
      // 513th key doubles the first 1024 slots.
      if (2 * filled_.size() > slots_.size()) Grow();
      return true;
    }
    if (slot.hash == hash && std::string_view(slot.bytes, slot.size) == key) return false;
  }
}

// Frees just the filled slots, so the cost follows the number of keys and not the size of a table
// that has grown.
void StoredEntryProbe::KeySet::Clear() {
  for (size_t i : filled_) slots_[i] = {};
  filled_.clear();
}

void StoredEntryProbe::KeySet::Grow() {
  std::vector<Slot> slots(2 * slots_.size());
  const size_t mask = slots.size() - 1;
  std::vector<size_t> filled;
  filled.reserve(filled_.size());
  // The keys are known to differ, so each needs only a free slot, found from its kept hash without
  // reading its bytes.
  for (size_t old : filled_) {
    size_t i = slots_[old].hash & mask;
    while (slots[i].bytes != nullptr) i = (i + 1) & mask;
    slots[i] = slots_[old];
    filled.push_back(i);
  }
  slots_.swap(slots);
  filled_.swap(filled);
}

bool StoredEntryProbe::Load(std::string_view first, std::string_view last) {
  keys_.Clear();
  loaded_ = true;
  stored_.clear();
  ends_.clear();
  // One row more than the limit is asked for, so that its arrival shows the range to be too large.
  // Load then returns false with no keys held. Rows that AppendStoredKey leaves out count towards
  // the limit too.
  range_.Bind({first, last, static_cast<int64_t>(limit_ + 1)});
  size_t rows = 0;
  while (range_.Step()) {
    if (++rows > limit_) {
      ends_.clear();
      loaded_ = false;
      break;
    }
    if (AppendStoredKey()) ends_.push_back(stored_.size());
  }
  range_.Reset();
  // Keys go into the set only now that stored_ has its final size: growing it may move its bytes,
  // and the slots point into them.
  size_t begin = 0;
  for (size_t end : ends_) {
    std::string_view key = std::string_view(stored_).substr(begin, end - begin);
    keys_.Insert(key, KeyHash(key));
    begin = end;
  }
  return loaded_;
}

bool StoredEntryProbe::AppendStoredKey() {
  const size_t begin = stored_.size();
  for (int column = 0; column < kLogColumnCount; ++column) {
    switch (range_.Type(column)) {
      case ColumnType::kText:
        AppendKeyText(range_.Text(column), stored_);
        break;
      case ColumnType::kInteger:
        AppendKeyInteger(range_.Integer(column), stored_);
        break;
      default:
        // Takes back the columns already appended, so that the next row's key starts where the
        // last whole one ended.
        stored_.resize(begin);
        return false;
    }
  }
  return true;
}

}  // namespace movrel
