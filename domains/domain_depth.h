// The rule table that reduces a host to its registrable domain: generic and country top-level
// labels, and the second-level structure of Japanese names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace movrel {

// The four rightmost labels of a host, dom1 the last one; empty where the host has fewer.
// Letters as logged.
struct LabelCombination {
  std::string_view dom1, dom2, dom3, dom4;

  // Label k (1 to 4).
  std::string_view Label(int k) const;
};

// How many rightmost labels make up the host's domain: 2, 3 or 4, or 0 for a numeric address
// (a dom1 that begins with a digit). Letter case is ignored except by the digit test.
int DomainDepth(const LabelCombination& labels);

// The domain of the combination: labels dom(depth) ... dom1 joined with "." in lower case
// (ASCII A-Z only). Empty labels at the left end are dropped, so a host with fewer labels than
// its depth keeps the ones it has. Nothing for a numeric address or when fewer than two
// non-empty labels remain (localhost, com, "." and the empty host).
std::optional<std::string> DomainOf(const LabelCombination& labels);

}  // namespace movrel
