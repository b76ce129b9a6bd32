// Reversing labels in one pass from the right end of the name: splitting at "." and joining the
// pieces in reverse order is the same as mirroring the whole name and then each piece back.
#include "domains/reverse_labels.h"

namespace movrel {

std::vector<std::string_view> LabelsFromRight(std::string_view name) {
  std::vector<std::string_view> labels;
  if (name.empty()) return labels;
  size_t end = name.size();
  while (true) {
    size_t dot = end == 0 ? std::string_view::npos : name.rfind('.', end - 1);
    if (dot == std::string_view::npos) {
      labels.push_back(name.substr(0, end));
      return labels;
    }
    labels.push_back(name.substr(dot + 1, end - dot - 1));
    end = dot;
  }
}

std::string ReverseLabels(std::string_view name) {
  std::string reversed;
  reversed.reserve(name.size());
  bool first = true;
  for (std::string_view label : LabelsFromRight(name)) {
    if (!first) reversed += '.';
    reversed += label;
    first = false;
  }
  return reversed;
}

}  // namespace movrel
