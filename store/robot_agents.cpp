#include "store/robot_agents.h"

#include <algorithm>

#include "base/ascii.h"
#include "store/schema.h"
#include "store/settings.h"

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

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::vector<std::string> TokensInEffect(std::vector<std::string> tokens) {
  std::vector<std::string> lowered;
  for (const std::string& token : tokens) {
    const std::string_view trimmed = Trimmed(token);
    if (!trimmed.empty()) lowered.push_back(AsciiLower(trimmed));
  }
  std::sort(lowered.begin(), lowered.end());
  lowered.erase(std::unique(lowered.begin(), lowered.end()), lowered.end());
  return lowered;
}

RobotAgents::RobotAgents(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

RobotAgents RobotAgents::Stored(Database& db) {
  std::vector<std::string> tokens;
  for (RecordSet rows(db, "SELECT token FROM robottoken WHERE token <> ''"); !rows.Eof();
       rows.MoveNext()) {
    tokens.emplace_back(rows.Text(0));
  }
  return RobotAgents(std::move(tokens));
}

// Each token's first byte is looked for with memchr (through find), then the rest compared; the
// agent is lowered once into a buffer of the thread's own.
bool RobotAgents::Matches(std::string_view agent) const {
  if (tokens_.empty()) return false;
  thread_local std::string lowered;
  lowered.resize(agent.size());
  std::transform(agent.begin(), agent.end(), lowered.begin(), LowerAscii);
  const std::string_view text(lowered);
  return std::any_of(tokens_.begin(), tokens_.end(), [text](const std::string& token) {
    return text.find(token) != std::string_view::npos;
  });
}

std::string HumanEntrySql(const char* row) {
  return std::string("NOT EXISTS (SELECT 1 FROM robottoken WHERE instr(lower(CAST(") + row +
         ".useragent AS TEXT)), token))";
}

bool EnsureRobotTokens(Database& db) {
  EnsureTableAsWritten(db, "robottoken", kRobotTokenTable);
  std::vector<std::string> given = BuiltInRobotTokens();
  for (std::string& own : SettingValues(db, kRobotTokenSetting)) given.push_back(std::move(own));
  const std::vector<std::string> wanted = TokensInEffect(std::move(given));
  std::vector<std::string> stored;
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
