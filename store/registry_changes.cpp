// Each trigger body adds a row only where there is none, in plain statements, so that no
// conflict policy of the firing statement can make it fail.
#include "store/registry_changes.h"

#include <string>
#include <vector>

#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kStaleTable[] = "CREATE TABLE domainstale (id INTEGER PRIMARY KEY)";
constexpr char kLostTable[] = "CREATE TABLE domainlost (domain TEXT)";

constexpr const char* kTriggerNames[] = {"domain_added", "domain_edited", "domain_dropped"};
constexpr const char* kPageTriggerNames[] = {"page_added", "page_edited", "page_dropped"};

// The columns the page shows or orders by, and the rowid that orders equal rows.
constexpr const char* kPageColumns[] = {"rowid",   "domain", "firsttime", "lasttime",
                                        "counter", "addr",   "title",     "comment"};

std::string MarkDue(const char* row) {
  return std::string("INSERT INTO domainstale (id) SELECT ") + row +
         ".rowid WHERE NOT EXISTS (SELECT 1 FROM domainstale WHERE id = " + row + ".rowid);";
}

// In the order of kTriggerNames.
std::vector<std::string> TriggerStatements() {
  return {
      "CREATE TRIGGER domain_added AFTER INSERT ON domain BEGIN " + MarkDue("new") + " END",
      "CREATE TRIGGER domain_edited AFTER UPDATE ON domain BEGIN " + MarkDue("new") +
          " INSERT INTO domainlost (domain) SELECT old.domain WHERE old.domain IS NOT"
          " new.domain; END",
      "CREATE TRIGGER domain_dropped AFTER DELETE ON domain BEGIN"
      " INSERT INTO domainlost (domain) VALUES (old.domain); END",
  };
}

// In the order of kPageTriggerNames. An update that leaves every column the page reads as it
// was leaves the page as it is.
std::vector<std::string> PageTriggerStatements() {
  std::string edited;
  for (const char* column : kPageColumns) {
    if (!edited.empty()) edited += " OR ";
    edited += std::string("old.") + column + " IS NOT new." + column;
  }
  return {
      "CREATE TRIGGER page_added AFTER INSERT ON domain BEGIN DELETE FROM pagewritten; END",
      "CREATE TRIGGER page_edited AFTER UPDATE ON domain WHEN " + edited +
          " BEGIN DELETE FROM pagewritten; END",
      "CREATE TRIGGER page_dropped AFTER DELETE ON domain BEGIN DELETE FROM pagewritten; END",
  };
}

bool AsWritten(Database& db, const char* const* names, const std::vector<std::string>& statements) {
  for (size_t i = 0; i < statements.size(); ++i) {
    if (StoredSchemaSql(db, "trigger", names[i]) != statements[i]) return false;
  }
  return true;
}

bool TriggersAsWritten(Database& db) { return AsWritten(db, kTriggerNames, TriggerStatements()); }

void DropPageTriggers(Database& db) {
  for (const char* name : kPageTriggerNames) {
    db.Execute(std::string("DROP TRIGGER IF EXISTS ") + name);
  }
}

void CreatePageTriggers(Database& db) {
  for (const std::string& statement : PageTriggerStatements()) db.Execute(statement);
}

}  // namespace

const char kPageWrittenTable[] =
    "CREATE TABLE pagewritten (digest TEXT NOT NULL, bytes INTEGER NOT NULL, shape TEXT NOT NULL,"
    " rows INTEGER NOT NULL, listed INTEGER NOT NULL, hidden INTEGER NOT NULL, robotonly INTEGER,"
    " mark INTEGER)";

// Not the triggers' "insert ... where not exists": an insert that reads its own table gathers
// the row in a temporary table first, opened and closed on every call. The triggers keep that
// form because an owner's statement may override a trigger's conflict clause; the program's own
// statement has none to override it.
const char kMarkRegistryRowDue[] = "INSERT OR IGNORE INTO domainstale (id) VALUES (?1)";

void CreateRegistryChanges(Database& db) {
  db.Execute(kStaleTable);
  db.Execute(kLostTable);
  db.Execute(kPageWrittenTable);
  CreateRegistryTriggers(db);
}

// Every registry row due; a row due already stays so.
constexpr char kEveryRowDue[] = "INSERT OR IGNORE INTO domainstale (id) SELECT rowid FROM domain";

void EnsureRegistryChanges(Database& db, bool summary_rebuilt) {
  Transaction transaction(db);
  bool whole = !EnsureTableAsWritten(db, "domainstale", kStaleTable);
  whole = !EnsureTableAsWritten(db, "domainlost", kLostTable) && whole;
  const bool page = !EnsureTableAsWritten(db, "pagewritten", kPageWrittenTable) &&
                    AsWritten(db, kPageTriggerNames, PageTriggerStatements());
  if (!whole || !TriggersAsWritten(db)) {
    DropRegistryTriggers(db);
    CreateRegistryTriggers(db);
    db.Execute("DELETE FROM domainstale");
    db.Execute(kEveryRowDue);
    db.Execute("UPDATE hostsummary SET changed = 1 WHERE NOT changed");
    db.Execute("DELETE FROM pagewritten");
  } else if (!page) {
    DropPageTriggers(db);
    CreatePageTriggers(db);
    db.Execute("DELETE FROM pagewritten");
  }
  if (summary_rebuilt) db.Execute(kEveryRowDue);
  transaction.Commit();
}

// total_changes() counts the rows that every finished insert, update and delete of the
// connection changed, those of triggers included, and inside a statement it stands at its value
// before the statement; nothing else moves it. The mark's own update adds its one row.
void DropRegistryTriggers(Database& db) {
  for (const char* name : kTriggerNames) {
    db.Execute(std::string("DROP TRIGGER IF EXISTS ") + name);
  }
  DropPageTriggers(db);
  db.Execute("UPDATE pagewritten SET mark = total_changes()");
}

void CreateRegistryTriggers(Database& db) {
  db.Execute("DELETE FROM pagewritten WHERE mark IS NOT total_changes() - 1");
  for (const std::string& statement : TriggerStatements()) db.Execute(statement);
  CreatePageTriggers(db);
}

}  // namespace movrel
