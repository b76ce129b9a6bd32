// Turning a name around label by label, twice, gives the name back.
#include "domains/reverse_labels.h"
#include "fuzz/fuzz_target.h"

using movrel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name = movrel::fuzz::Text(data, size);
  std::string once = movrel::ReverseLabels(name);
  Require(once.size() == name.size());
  Require(movrel::ReverseLabels(once) == name);
  return 0;
}
