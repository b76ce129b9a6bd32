/*
 * Keeps settings as name and value rows of one SQLite table. The reads and the removal look in
 * sqlite_schema first, because a statement naming an absent table fails to prepare; only adding
 * runs the create statement, which does nothing once the table stands.
 */
#include "store/settings.h"

namespace movrel {
namespace {

// The key spans both columns, so one name can hold several values while a repeated pair conflicts,
// which AddSetting's "insert or ignore" turns into a skip.
constexpr char kCreateSettingTable[] =
    "CREATE TABLE IF NOT EXISTS setting (name TEXT NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (name, value)) WITHOUT ROWID";

bool SettingTableExists(Database& db) {
  return db.QueryInteger(
             "select count(*) from sqlite_schema where type = 'table' and name = 'setting'") > 0;
}

}  // namespace

std::vector<std::string> SettingValues(Database& db, std::string_view name) {
  std::vector<std::string> values;
  if (!SettingTableExists(db)) return values;
  for (RecordSet rows(db, "select value from setting where name = ? order by value", {name});
       !rows.Eof(); rows.MoveNext()) {
    values.emplace_back(rows.Text(0));
  }
  return values;
}

bool HasSetting(Database& db, std::string_view name, std::string_view value) {
  return SettingTableExists(db) &&
         db.QueryInteger("select count(*) from setting where name = ? and value = ?",
                         {name, value}) > 0;
}

bool AddSetting(Database& db, std::string_view name, std::string_view value) {
  db.Execute(kCreateSettingTable);
  Statement insert(db, "insert or ignore into setting (name, value) values (?, ?)");
  insert.Bind({name, value});
  insert.Step();
  // An ignored insert changes no row, so a pair already stored gives 0 and thus false.
  return db.Changes() > 0;
}

bool RemoveSetting(Database& db, std::string_view name, std::string_view value) {
  if (!SettingTableExists(db)) return false;
  Statement remove(db, "delete from setting where name = ? and value = ?");
  remove.Bind({name, value});
  remove.Step();
  return db.Changes() > 0;
}

}  // namespace movrel
