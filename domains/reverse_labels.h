// Labels of a dotted name and the rule that turns a name around label by label. The host table,
// the registry and the domain statistics all build on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace movrel {

// The labels of `name` from the right: the last (top-level) label first. Empty labels (from a
// leading, trailing or doubled dot) are kept; the empty name has none. The views point into
// `name`.
std::vector<std::string_view> LabelsFromRight(std::string_view name);

// The labels of `name` in reverse order joined with ".", each label unchanged: same length, same
// dots, and applying it twice gives `name` back. The empty name, which has no labels, gives
// empty text.
std::string ReverseLabels(std::string_view name);

}  // namespace movrel
