/*
 * Records the hosts it is given and answers from a fixed table.
 */
#include "testing/fake_name_resolution.h"

#include "base/ascii.h"

namespace movrel {

void FakeNameResolution::Prepare(const LogHosts& log_hosts, Progress& /*progress*/) {
  ++prepare_calls_;
  log_hosts([this](std::string_view host) { prepared_.emplace_back(host); });
}

std::string FakeNameResolution::ResolveHostName(std::string_view host) {
  asked_.emplace_back(host);
  auto it = names_.find(std::string(host));
  // The table is searched with the host's case as given; only the answer is lowered.
  return AsciiLower(it == names_.end() ? host : std::string_view(it->second));
}

}  // namespace movrel
