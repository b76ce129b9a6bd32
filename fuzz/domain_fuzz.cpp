// The domain of any host is in lower case and made of the host's rightmost labels: the host,
// lowered, ends with it, at a label's start.
#include <string>

#include "domains/domain_depth.h"
#include "domains/reverse_labels.h"
#include "fuzz/fuzz_target.h"

using movrel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view host = movrel::fuzz::Text(data, size);
  std::vector<std::string_view> labels = movrel::LabelsFromRight(host);
  labels.resize(4);
  std::optional<std::string> domain =
      movrel::DomainOf({labels[0], labels[1], labels[2], labels[3]});
  if (!domain) return 0;
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (char c : *domain) Require(!(c >= 'A' && c <= 'Z'));
  Require(!domain->empty() && domain->size() <= lowered.size());
  const size_t start = lowered.size() - domain->size();
  Require(lowered.compare(start, domain->size(), *domain) == 0);
  Require(start == 0 || lowered[start - 1] == '.');
  Require(domain->front() != '.' && domain->find('.') != std::string::npos);
  return 0;
}
