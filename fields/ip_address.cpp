// The all-address warning's test and the resolver read addresses through the same parsing, so
// that both agree on what text is an address.
#include "fields/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace movrel {
namespace {

// inet_pton of `text`, which it needs terminated: an address text fits a buffer on the stack,
// so the test costs no allocation (stage 1 asks it for every entry).
bool ReadAddress(int family, std::string_view text, unsigned char* address) {
  char terminated[INET6_ADDRSTRLEN];
  if (text.size() >= sizeof terminated) return false;
  std::memcpy(terminated, text.data(), text.size());
  terminated[text.size()] = '\0';
  return inet_pton(family, terminated, address) == 1;
}

}  // namespace

std::optional<Ipv4Address> ParseDottedQuad(std::string_view text) {
  if (text.size() >= INET_ADDRSTRLEN || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  Ipv4Address address{};
  if (!ReadAddress(AF_INET, text, address.data())) return std::nullopt;
  return address;
}

std::optional<Ipv6Address> ParseIpv6Address(std::string_view text) {
  // Host names, the common case, leave at the first test without a copy. A zone index
  // ("%eth0") is refused here, whatever inet_pton would make of it.
  if (text.find(':') == std::string_view::npos || text.size() >= INET6_ADDRSTRLEN ||
      text.find('%') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  Ipv6Address address{};
  if (!ReadAddress(AF_INET6, text, address.data())) return std::nullopt;
  return address;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  if (std::optional<Ipv4Address> quad = ParseDottedQuad(text)) return *quad;
  if (std::optional<Ipv6Address> address = ParseIpv6Address(text)) return *address;
  return std::nullopt;
}

bool IsIpAddress(std::string_view host) {
  if (host.empty()) return false;
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (!ipv6 && (host[0] < '0' || host[0] > '9')) return false;
  return ParseIpAddress(host).has_value();
}

}  // namespace movrel
