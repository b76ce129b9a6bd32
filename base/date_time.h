// Date-times as the store keeps them ('YYYY-MM-DD HH:MM:SS', text that sorts in time order) and
// as the user sees them ('YYYY/MM/DD HH:MM:SS', in progress texts and on the page).
#pragma once

#include <string>
#include <string_view>

namespace movrel {

// The first and last visit of a domain that has none yet.
inline constexpr char kDefaultDateTime[] = "2000-01-01 00:00:00";

// 'YYYY-MM-DD HH:MM:SS' as 'YYYY/MM/DD HH:MM:SS'; other text is returned as it is.
std::string DisplayTime(std::string_view stored);

}  // namespace movrel
