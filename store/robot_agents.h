// Robots by their user agent: an entry is a robot's when its user agent contains one of the
// robot tokens, letter case (A-Z only) ignored. The tokens are those built into the program
// (data/robot-agents.txt) and the owner's own, the values of the setting 'robot'.
//
// The store keeps the tokens in effect, in lower case, in a table of its own that the host
// summary's triggers read, so that SQL with built-in functions only decides as the program does:
//   robottoken (token TEXT PRIMARY KEY) WITHOUT ROWID
// An entry is a robot's in SQL when `exists (select 1 from robottoken where
// instr(lower(CAST(useragent AS TEXT)), token))`; RobotAgents::Matches decides the same.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.h"

namespace movrel {

// The setting whose value 'hide' keeps robot-only domains off the page, and the setting whose
// values are the owner's own tokens.
inline constexpr char kRobotsSetting[] = "robots";
inline constexpr char kRobotsHideValue[] = "hide";
inline constexpr char kRobotTokenSetting[] = "robot";

inline constexpr char kRobotTokenTable[] =
    "CREATE TABLE robottoken (token TEXT PRIMARY KEY) WITHOUT ROWID";

// The tokens of a list in the format of data/robot-agents.txt: one to a line, without the spaces
// around it; empty lines and lines that begin with '#' are none.
std::vector<std::string> RobotTokensOfList(std::string_view list);
// The tokens built into the program.
const std::vector<std::string>& BuiltInRobotTokens();

// `tokens` as robottoken holds them: lowered, without empty ones or repeats, in order.
std::vector<std::string> TokensInEffect(const std::vector<std::string>& tokens);

class RobotAgents {
 public:
  // `tokens` as TokensInEffect makes them.
  explicit RobotAgents(std::vector<std::string> tokens);
  // The tokens robottoken holds.
  static RobotAgents Stored(Database& db);

  // Whether `agent` contains a token, A-Z matching a-z.
  bool Matches(std::string_view agent) const;

 private:
  bool TokenAt(std::string_view agent, size_t at, size_t token) const;

  std::vector<std::string> tokens_;
  // The first two bytes of the tokens of two bytes or more, as one bit each of 65,536, and as
  // (pair, token) in order; the tokens of one byte by that byte.
  std::vector<uint64_t> pair_bits_;
  std::vector<std::pair<uint16_t, uint32_t>> by_pair_;
  std::array<bool, 256> single_{};
};

// RobotAgents::Matches with the answers for recent agents kept: the entries of a log come from
// few agents, and each agent is looked at once. One thread at a time.
class RobotAgentMemo {
 public:
  explicit RobotAgentMemo(const RobotAgents& robots) : robots_(robots) {}
  bool Matches(std::string_view agent);

 private:
  static size_t SlotHash(std::string_view agent);

  struct Answer {
    size_t hash = 0;
    bool known = false, robot = false;
    std::string agent;
  };
  const RobotAgents& robots_;
  std::array<Answer, 64> answers_{};
};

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
