// Whether a logged host is a numeric address rather than a name.
#pragma once

#include <string_view>

namespace movrel {

// Whether `host` is an IPv4 address in dotted form or an IPv6 address, as inet_pton reads them.
// Such a host gives no domain.
bool IsIpAddress(std::string_view host);

}  // namespace movrel
