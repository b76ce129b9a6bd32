// The owner's settings, kept in movrel.mdb beside the store so that every front end and every
// scheduled run honours them, and editable with any SQLite tool:
//   setting (name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (name, value)) WITHOUT ROWID
// A setting is one name with any number of values; a name without rows is unset. The table is
// made only when a setting is first written, so a store whose owner set nothing holds none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace movrel {

// The values of `name`, in the order of their text; none when the table does not exist.
std::vector<std::string> SettingValues(Database& db, std::string_view name);
// Whether `name` has the value `value`.
bool HasSetting(Database& db, std::string_view name, std::string_view value);
// Adds `value` to `name`, making the table when the file lacks it; true when it was new.
bool AddSetting(Database& db, std::string_view name, std::string_view value);
// Removes `value` from `name`; true when it was there.
bool RemoveSetting(Database& db, std::string_view name, std::string_view value);

}  // namespace movrel
