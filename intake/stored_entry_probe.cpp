// A stored row takes part only if every value has the type the merge binds (text or integer):
// a null, a real or a blob put there by another program can never equal a new entry.
#include "intake/stored_entry_probe.h"

#include "store/schema.h"

namespace movrel {
namespace {

std::string RangeQuery() {
  return "select " + LogColumnList() +
         " from accesslog where logtime >= ?1 and logtime <= ?2 limit ?3";
}

}  // namespace

void EntryKey::AddText(std::string_view text) {
  uint32_t size = static_cast<uint32_t>(text.size());
  bytes_ += 't';
  bytes_.append(reinterpret_cast<const char*>(&size), sizeof size);
  bytes_.append(text);
}

void EntryKey::AddInteger(int64_t value) {
  bytes_ += 'i';
  bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
}

StoredEntryProbe::StoredEntryProbe(Database& db, size_t limit)
    : range_(db, RangeQuery()), limit_(limit) {}

void StoredEntryProbe::Load(std::string_view first, std::string_view last) {
  keys_.clear();
  stored_.clear();
  ends_.clear();
  range_.Bind({first, last, static_cast<int64_t>(limit_ + 1)});
  size_t rows = 0;
  EntryKey key;
  while (range_.Step()) {
    if (++rows > limit_) {
      ends_.clear();
      break;
    }
    if (ReadKey(key)) {
      stored_.append(key.bytes());
      ends_.push_back(stored_.size());
    }
  }
  range_.Reset();
  size_t begin = 0;
  for (size_t end : ends_) {
    keys_.insert(std::string_view(stored_).substr(begin, end - begin));
    begin = end;
  }
}

bool StoredEntryProbe::ReadKey(EntryKey& key) const {
  key.Clear();
  for (int column = 0; column < kLogColumnCount; ++column) {
    switch (range_.Type(column)) {
      case ColumnType::kText:
        key.AddText(range_.Text(column));
        break;
      case ColumnType::kInteger:
        key.AddInteger(range_.Integer(column));
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace movrel
