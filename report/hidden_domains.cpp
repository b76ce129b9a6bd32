// A domain is looked up in the set of rules once for each of its suffixes that begins at a label,
// so the cost per page line follows the domain's labels, not the number of rules.
#include "report/hidden_domains.h"

#include <algorithm>

#include "base/ascii.h"
#include "store/settings.h"

namespace movrel {
namespace {

// Capitals fail this test, so HideRule lowers the text before asking.
bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Values that HideRule refuses are dropped and their reasons discarded. Duplicates pass through
// and merge in the set.
std::vector<std::string> ValidRules(const std::vector<std::string>& values) {
  std::vector<std::string> rules;
  std::string ignored;
  for (const std::string& value : values) {
    if (std::optional<std::string> rule = HideRule(value, ignored)) rules.push_back(*rule);
  }
  return rules;
}

}  // namespace

std::optional<std::string> HideRule(std::string_view given, std::string& error) {
  std::string rule = AsciiLower(given);
  // One dot at most goes from each end: '..example.jp' becomes '.example.jp' and is refused below
  // for its empty label. '.' is empty after this line, so back() needs its own check.
  if (!rule.empty() && rule.front() == '.') rule.erase(0, 1);
  if (!rule.empty() && rule.back() == '.') rule.pop_back();
  if (rule.empty()) {
    error = "no domain given";
    return std::nullopt;
  }
  for (char c : rule) {
    if (!IsHostCharacter(c)) {
      error = "a domain holds only letters, digits, '-' and '.'";
      return std::nullopt;
    }
  }
  if (rule.front() == '.' || rule.back() == '.' || rule.find("..") != std::string::npos) {
    error = "a domain has no empty label";
    return std::nullopt;
  }
  return rule;
}

HiddenDomains::HiddenDomains(const std::vector<std::string>& rules)
    : rules_(rules.begin(), rules.end()) {}

HiddenDomains HiddenDomains::Load(Database& db) {
  return HiddenDomains(ValidRules(SettingValues(db, kHideSetting)));
}

std::string HiddenDomains::Rules() const {
  std::vector<std::string> sorted(rules_.begin(), rules_.end());
  // An unordered set has no dependable order, and PageSettings puts this text into the page's
  // shape, where equal rules must give equal text.
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const std::string& rule : sorted) text.append(rule).push_back('\n');
  return text;
}

bool HiddenDomains::Hides(std::string_view domain) const {
  if (rules_.empty()) return false;
  const std::string lower = AsciiLower(domain);
  // 'a.example.jp' is tried as itself, then as 'example.jp', then as 'jp'. After a final dot `at`
  // equals the size, which ends the loop.
  for (size_t at = 0; at < lower.size();) {
    if (rules_.count(lower.substr(at)) > 0) return true;
    const size_t dot = lower.find('.', at);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return false;
}

std::vector<HideRuleLines> CountHiddenLines(Database& db) {
  std::vector<HideRuleLines> counts;
  // One set per value, so a row hidden by two rules counts for both. A refused value gets an empty
  // set, which keeps the indexes of `each` and `counts` in step.
  std::vector<HiddenDomains> each;
  std::string ignored;
  for (const std::string& value : SettingValues(db, kHideSetting)) {
    std::optional<std::string> rule = HideRule(value, ignored);
    counts.push_back({value, rule.has_value(), 0});
    each.emplace_back(rule ? std::vector<std::string>{*rule} : std::vector<std::string>{});
  }
  if (counts.empty()) return counts;
  for (RecordSet rows(db, "select domain from domain"); !rows.Eof(); rows.MoveNext()) {
    for (size_t i = 0; i < each.size(); ++i) counts[i].lines += each[i].Hides(rows.Text(0));
  }
  return counts;
}

}  // namespace movrel
