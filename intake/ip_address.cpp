// inet_pton needs a terminated string; the longest address text fits in a small buffer. It is
// asked only for a host that could be an address, as stage 1 asks for every entry.
#include "intake/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace movrel {

bool IsIpAddress(std::string_view host) {
  char text[INET6_ADDRSTRLEN];
  if (host.empty() || host.size() >= sizeof text) return false;
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (!ipv6 && (host[0] < '0' || host[0] > '9')) return false;
  std::memcpy(text, host.data(), host.size());
  text[host.size()] = '\0';
  unsigned char address[16];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text, address) == 1;
}

}  // namespace movrel
