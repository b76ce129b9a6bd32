// Robots by their user agent: an entry is a robot's when its user agent contains one of the
// robot tokens, letter case (A-Z only) ignored. The tokens are those built into the program
// (data/robot-agents.txt) and the owner's own (store/robot_agents.h keeps the ones in effect).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movrel {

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

}  // namespace movrel
