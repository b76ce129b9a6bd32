/*
 * Decides in SQL and in the program whether an entry is a robot's, both from the table robottoken.
 * EnsureRobotTokens brings that table up to date; StoredRobotAgents and HumanAgentFunction copy
 * its tokens when called or constructed, so a later change of the table does not reach them.
 * HumanEntrySql reads the table each time its SQL runs.
 */
#include "store/robot_agents.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

#include "store/schema.h"
#include "store/settings.h"

namespace movrel {

RobotAgents StoredRobotAgents(Database& db) {
  std::vector<std::string> tokens;
  for (RecordSet rows(db, "SELECT token FROM robottoken WHERE token <> ''"); !rows.Eof();
       rows.MoveNext()) {
    tokens.emplace_back(rows.Text(0));
  }
  return RobotAgents(std::move(tokens));
}

namespace {

void HumanAgent(sqlite3_context* context, int, sqlite3_value** values) {
  auto* memo = static_cast<RobotAgentMemo*>(sqlite3_user_data(context));
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
    sqlite3_result_int(context, 1);
    return;
  }
  // As CAST(... AS TEXT): the text of a number, the bytes of a blob.
  const unsigned char* text = sqlite3_value_text(values[0]);
  // Asked after sqlite3_value_text, so that it gives the length of the converted text: the integer
  // 12 gives 2.
  const int bytes = sqlite3_value_bytes(values[0]);
  const std::string_view agent(reinterpret_cast<const char*>(text), text ? bytes : 0);
  sqlite3_result_int(context, memo->Matches(agent) ? 0 : 1);
}

constexpr char kHumanAgentFunction[] = "movrel_human_agent";

}  // namespace

HumanAgentFunction::HumanAgentFunction(Database& db)
    : db_(db), robots_(StoredRobotAgents(db)), memo_(robots_) {
  // SQLite keeps the address of memo_ and passes it to HumanAgent on each call, so this object
  // must stay where it is while registered.
  if (sqlite3_create_function_v2(db_.handle(), kHumanAgentFunction, 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC, &memo_, HumanAgent, nullptr,
                                 nullptr, nullptr) != SQLITE_OK) {
    throw db_.Failure(kHumanAgentFunction);
  }
}

HumanAgentFunction::~HumanAgentFunction() {
  // Null callbacks remove the function. The destructor's body runs before memo_ is destroyed, so
  // no call can reach a dead memo.
  sqlite3_create_function_v2(db_.handle(), kHumanAgentFunction, 1, SQLITE_UTF8, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
}

// For a null useragent instr gives null, no token row qualifies and NOT EXISTS yields 1, the same
// answer as the null branch of HumanAgent.
std::string HumanEntrySql(const char* row) {
  return std::string("NOT EXISTS (SELECT 1 FROM robottoken WHERE instr(lower(CAST(") + row +
         ".useragent AS TEXT)), token))";
}

bool EnsureRobotTokens(Database& db) {
  EnsureTableAsWritten(db, "robottoken", kRobotTokenTable);
  std::vector<std::string> given = BuiltInRobotTokens();
  for (std::string& own : SettingValues(db, kRobotTokenSetting)) given.push_back(std::move(own));
  const std::vector<std::string> wanted = TokensInEffect(given);
  std::vector<std::string> stored;
  // The lists are compared position by position, so the order matters as much as the tokens.
  for (RecordSet rows(db, "SELECT token FROM robottoken ORDER BY token COLLATE BINARY");
       !rows.Eof(); rows.MoveNext()) {
    stored.emplace_back(rows.Text(0));
  }
  if (stored == wanted) return false;
  db.Execute("DELETE FROM robottoken");
  Statement insert(db, "INSERT INTO robottoken (token) VALUES (?1)");
  for (const std::string& token : wanted) {
    insert.Bind({std::string_view(token)});
    insert.Step();
    insert.Reset();
  }
  return true;
}

}  // namespace movrel
