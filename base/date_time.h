// Date-times as the store keeps them ('YYYY-MM-DD HH:MM:SS', text that sorts in time order) and
// as the user sees them ('YYYY/MM/DD HH:MM:SS', in progress texts and on the page).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace movrel {

// The first and last visit of a domain that has none yet.
inline constexpr char kDefaultDateTime[] = "2000-01-01 00:00:00";

// 'YYYY-MM-DD HH:MM:SS' as 'YYYY/MM/DD HH:MM:SS'; other text is returned as it is.
std::string DisplayTime(std::string_view stored);

// A stored time as seconds since 1970-01-01 00:00:00 (negative before), or none for text of
// another shape. The fields are not checked against the calendar: a month 13 counts on.
std::optional<int64_t> StoredTimeSeconds(std::string_view stored);
// The stored time of `seconds` since 1970, for seconds from 0 up to the end of year 9999; later
// times of day and dates follow the earlier ones in text order as in time.
std::string StoredTimeText(int64_t seconds);

}  // namespace movrel
