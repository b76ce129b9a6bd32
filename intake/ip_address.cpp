// The all-address warning's test is the resolver's own parsing, so that both agree on what text
// is an address. Names, the common case, leave at the first character.
#include "intake/ip_address.h"

#include "intake/resolver.h"

namespace movrel {

bool IsIpAddress(std::string_view host) {
  if (host.empty()) return false;
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (!ipv6 && (host[0] < '0' || host[0] > '9')) return false;
  return ParseIpAddress(host).has_value();
}

}  // namespace movrel
