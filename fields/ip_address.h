// Numeric addresses as the log writes them: the test whether a host is one, and its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace movrel {

using Ipv4Address = std::array<uint8_t, 4>;
using Ipv6Address = std::array<uint8_t, 16>;
// An address the resolver can be asked about, its bytes in network order.
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// The four octets of `text` when it is a dotted quad of decimal numbers 0 to 255 without
// leading zeros (what inet_pton accepts); nothing otherwise.
std::optional<Ipv4Address> ParseDottedQuad(std::string_view text);

// The sixteen bytes of `text` when inet_pton takes it as an IPv6 address ("2001:db8::1",
// "::ffff:192.0.2.1", hex digits in either case); nothing otherwise, and nothing for a text
// with a zone index ("fe80::1%eth0"), which names a link of this machine, not an address.
std::optional<Ipv6Address> ParseIpv6Address(std::string_view text);

// `text` as a dotted quad, else as an IPv6 address; nothing when it is neither.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

// Whether `host` is an IPv4 address in dotted form or an IPv6 address, as inet_pton reads them.
// Such a host gives no domain.
bool IsIpAddress(std::string_view host);

}  // namespace movrel
