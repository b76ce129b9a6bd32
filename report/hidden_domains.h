// The owner's rules that keep domains off access.html: host suffixes, kept as the values of the
// setting 'hide' (store/settings.h). A rule hides the domains it equals or ends on a label
// boundary: 'example.jp' hides example.jp and x.example.jp, never badexample.jp. A hidden domain
// stays in the registry and its figures keep counting; only the page leaves it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/database.h"

namespace movrel {

inline constexpr char kHideSetting[] = "hide";

// `given` as a rule: lower case, without a leading or trailing dot. Nothing when it is no host
// suffix (only letters, digits, '-' and dots between nonempty labels), with `error` saying why.
std::optional<std::string> HideRule(std::string_view given, std::string& error);

class HiddenDomains {
 public:
  explicit HiddenDomains(const std::vector<std::string>& rules);
  // The rules of `db`'s settings. A value that is no host suffix (an owner may write any) hides
  // nothing; one in capitals or with dots around it is read as HideRule reads it.
  static HiddenDomains Load(Database& db);

  bool empty() const { return rules_.empty(); }
  // The rules in the order of their text, each followed by a newline: two sets whose texts are
  // equal hide the same domains.
  std::string Rules() const;
  // Whether a rule hides `domain`, letter case ignored.
  bool Hides(std::string_view domain) const;

 private:
  std::unordered_set<std::string> rules_;
};

// A value of the setting and the registry rows it hides.
struct HideRuleLines {
  std::string value;   // as stored
  bool valid = false;  // a host suffix; one that is not hides nothing
  int64_t lines = 0;   // domain rows it hides (another rule may hide them too)
};

// Every value of the setting, in the order of their text, with the rows each hides.
std::vector<HideRuleLines> CountHiddenLines(Database& db);

}  // namespace movrel
