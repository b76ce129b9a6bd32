// The robot tokens in the store (fields/robot_tokens.h matches them): those built into the
// program and the owner's own, the values of the setting 'robot'.
//
// The store keeps the tokens in effect, in lower case, in a table of its own that the host
// summary's triggers read, so that SQL with built-in functions only decides as the program does:
//   robottoken (token TEXT PRIMARY KEY) WITHOUT ROWID
// An entry is a robot's in SQL when `exists (select 1 from robottoken where
// instr(lower(CAST(useragent AS TEXT)), token))`; RobotAgents::Matches decides the same.
#pragma once

#include <string>

#include "fields/robot_tokens.h"
#include "store/database.h"

namespace movrel {

// The setting whose value 'hide' keeps robot-only domains off the page, and the setting whose
// values are the owner's own tokens.
inline constexpr char kRobotsSetting[] = "robots";
inline constexpr char kRobotsHideValue[] = "hide";
inline constexpr char kRobotTokenSetting[] = "robot";

inline constexpr char kRobotTokenTable[] =
    "CREATE TABLE robottoken (token TEXT PRIMARY KEY) WITHOUT ROWID";

// The tokens robottoken holds.
RobotAgents StoredRobotAgents(Database& db);

// While it lives, the connection's SQL function movrel_human_agent(useragent) is 1 for an agent
// that is no robot's by the tokens of robottoken (a null one included), else 0: what
// HumanEntrySql says, at a fraction of its cost per row, for the program's own statements that
// read every entry. Never part of anything stored in the file.
class HumanAgentFunction {
 public:
  explicit HumanAgentFunction(Database& db);
  HumanAgentFunction(const HumanAgentFunction&) = delete;
  HumanAgentFunction& operator=(const HumanAgentFunction&) = delete;
  ~HumanAgentFunction();

 private:
  Database& db_;
  RobotAgents robots_;
  RobotAgentMemo memo_;
};

// SQL for 1 when the entry `row` ("new", "old" or a table) is no robot's, else 0.
std::string HumanEntrySql(const char* row);

// Makes robottoken hold the tokens in effect (the built-in ones and the owner's); true when it
// had to change, as every host must then be counted again. Inside a transaction.
bool EnsureRobotTokens(Database& db);

}  // namespace movrel
