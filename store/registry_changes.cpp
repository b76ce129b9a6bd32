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

bool TriggersAsWritten(Database& db) {
  const std::vector<std::string> statements = TriggerStatements();
  for (size_t i = 0; i < statements.size(); ++i) {
    if (StoredSchemaSql(db, "trigger", kTriggerNames[i]) != statements[i]) return false;
  }
  return true;
}

}  // namespace

const char kMarkRegistryRowDue[] =
    "INSERT INTO domainstale (id) SELECT ?1 WHERE NOT EXISTS"
    " (SELECT 1 FROM domainstale WHERE id = ?1)";

void CreateRegistryChanges(Database& db) {
  db.Execute(kStaleTable);
  db.Execute(kLostTable);
  CreateRegistryTriggers(db);
}

void EnsureRegistryChanges(Database& db) {
  Transaction transaction(db);
  bool whole = !EnsureTableAsWritten(db, "domainstale", kStaleTable);
  whole = !EnsureTableAsWritten(db, "domainlost", kLostTable) && whole;
  if (!whole || !TriggersAsWritten(db)) {
    DropRegistryTriggers(db);
    CreateRegistryTriggers(db);
    db.Execute("DELETE FROM domainstale");
    db.Execute("INSERT INTO domainstale (id) SELECT rowid FROM domain");
    db.Execute("UPDATE hostsummary SET changed = 1 WHERE NOT changed");
  }
  transaction.Commit();
}

void DropRegistryTriggers(Database& db) {
  for (const char* name : kTriggerNames) {
    db.Execute(std::string("DROP TRIGGER IF EXISTS ") + name);
  }
}

void CreateRegistryTriggers(Database& db) {
  for (const std::string& statement : TriggerStatements()) db.Execute(statement);
}

}  // namespace movrel
