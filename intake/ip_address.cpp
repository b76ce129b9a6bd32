// inet_pton needs a terminated string; the longest address text fits in a small buffer.
#include "intake/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace movrel {

bool IsIpAddress(std::string_view host) {
  char text[INET6_ADDRSTRLEN];
  if (host.empty() || host.size() >= sizeof text) return false;
  std::memcpy(text, host.data(), host.size());
  text[host.size()] = '\0';
  unsigned char address[16];
  return inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1;
}

}  // namespace movrel
