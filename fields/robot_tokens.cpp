#include "fields/robot_tokens.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/ascii.h"

namespace movrel {
namespace {

constexpr std::string_view kBuiltInList =
#include "robot_agents_list.inc"
    ;

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> RobotTokensOfList(std::string_view list) {
  std::vector<std::string> tokens;
  while (!list.empty()) {
    const size_t end = std::min(list.find('\n'), list.size());
    const std::string_view line = Trimmed(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
    if (!line.empty() && line.front() != '#') tokens.emplace_back(line);
  }
  return tokens;
}

const std::vector<std::string>& BuiltInRobotTokens() {
  static const std::vector<std::string> tokens = RobotTokensOfList(kBuiltInList);
  return tokens;
}

std::vector<std::string> TokensInEffect(const std::vector<std::string>& tokens) {
  std::vector<std::string> lowered;
  for (const std::string& token : tokens) {
    const std::string_view trimmed = Trimmed(token);
    if (!trimmed.empty()) lowered.push_back(AsciiLower(trimmed));
  }
  std::sort(lowered.begin(), lowered.end());
  lowered.erase(std::unique(lowered.begin(), lowered.end()), lowered.end());
  return lowered;
}

namespace {

uint16_t Pair(char first, char second) {
  return static_cast<uint16_t>(static_cast<unsigned char>(AsciiLower(first)) << 8 |
                               static_cast<unsigned char>(AsciiLower(second)));
}

}  // namespace

RobotAgents::RobotAgents(std::vector<std::string> tokens)
    : tokens_(std::move(tokens)), pair_bits_(65536 / 64, 0) {
  for (size_t i = 0; i < tokens_.size(); ++i) {
    const std::string& token = tokens_[i];
    if (token.size() == 1) {
      single_[static_cast<unsigned char>(token[0])] = true;
    } else if (token.size() > 1) {
      // As stored: a token byte in capitals matches no byte of the lowered agent.
      const uint16_t pair = static_cast<uint16_t>(static_cast<unsigned char>(token[0]) << 8 |
                                                  static_cast<unsigned char>(token[1]));
      pair_bits_[pair / 64] |= uint64_t{1} << (pair % 64);
      by_pair_.emplace_back(pair, static_cast<uint32_t>(i));
    }
  }
  std::sort(by_pair_.begin(), by_pair_.end());
}

bool RobotAgents::TokenAt(std::string_view agent, size_t at, size_t token) const {
  const std::string& text = tokens_[token];
  if (agent.size() - at < text.size()) return false;
  for (size_t k = 2; k < text.size(); ++k) {
    if (AsciiLower(agent[at + k]) != text[k]) return false;
  }
  return true;
}

// One pass over the agent: at each byte, its pair with the next picks the tokens that may begin
// there (for an ordinary browser's agent, a handful in all, most told apart by their third byte).
bool RobotAgents::Matches(std::string_view agent) const {
  if (tokens_.empty()) return false;
  for (size_t at = 0; at < agent.size(); ++at) {
    if (single_[static_cast<unsigned char>(AsciiLower(agent[at]))]) return true;
    if (at + 1 == agent.size()) break;
    const uint16_t pair = Pair(agent[at], agent[at + 1]);
    if ((pair_bits_[pair / 64] >> (pair % 64) & 1) == 0) continue;
    for (auto it = std::lower_bound(by_pair_.begin(), by_pair_.end(), std::pair{pair, uint32_t{0}});
         it != by_pair_.end() && it->first == pair; ++it) {
      if (TokenAt(agent, at, it->second)) return true;
    }
  }
  return false;
}

// A slot for `agent` from its length and a few of its bytes: far cheaper than hashing every byte
// of a long agent, and agents that share them only take turns in a slot.
size_t RobotAgentMemo::SlotHash(std::string_view agent) {
  uint64_t mixed = agent.size();
  if (agent.size() >= 8) {
    uint64_t middle = 0, tail = 0;
    std::memcpy(&middle, agent.data() + agent.size() / 2 - 4, 8);
    std::memcpy(&tail, agent.data() + agent.size() - 8, 8);
    mixed ^= middle * 0x9E3779B97F4A7C15ULL ^ tail;
  } else {
    for (const char c : agent) mixed = mixed * 131 + static_cast<unsigned char>(c);
  }
  mixed *= 0xFF51AFD7ED558CCDULL;
  return static_cast<size_t>(mixed ^ (mixed >> 29));
}

bool RobotAgentMemo::Matches(std::string_view agent) {
  const size_t hash = SlotHash(agent);
  Answer& answer = answers_[hash % answers_.size()];
  if (!answer.known || answer.hash != hash || answer.agent != agent) {
    answer.hash = hash;
    answer.known = true;
    answer.agent.assign(agent);
    answer.robot = robots_.Matches(agent);
  }
  return answer.robot;
}

}  // namespace movrel
