// Reading one access.csv line back into an AccessRecord: the nine items, the time as a real
// date-time, the status as a 32-bit and the bytes sent as a 64-bit integer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace movrel {

struct AccessRecord {
  std::string_view host;
  std::string_view remote_log_name;
  std::string_view remote_user;
  std::string time;  // 'YYYY-MM-DD HH:MM:SS'
  std::string_view request;
  int64_t status = 0;
  int64_t bytes_sent = 0;
  std::string_view referrer;
  std::string_view user_agent;
};

// Splits `line` into its items: a quoted item is the text between its quotes, any other the
// text up to the next comma with its trailing spaces removed; spaces before an item are
// skipped. Returns false unless the line holds exactly nine items.
bool SplitCsvItems(std::string_view line, std::array<std::string_view, 9>& items);

// 'DD/Mon/YYYY HH:MM:SS' (month in any letter case) as 'YYYY-MM-DD HH:MM:SS'; empty text
// unless it is a real date and time of day.
std::string ParseCsvTime(std::string_view text);

// Reads `line` into `record`, whose texts point into `line`. Returns empty text on success,
// else why the line is no record.
std::string ReadCsvRecord(std::string_view line, AccessRecord& record);

}  // namespace movrel
