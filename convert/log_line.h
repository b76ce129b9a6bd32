// A combined-format log line cut into its nine fields by position and separators, and the
// access.csv record made of them. Nothing is checked, unescaped or converted beyond the few
// rules of the record: two double quotes stand for empty text in the first three fields, "-"
// for 0 in the status and bytes fields, and the time loses its colon and zone.
#pragma once

#include <string>
#include <string_view>

namespace movrel {

struct LogFields {
  std::string_view host;
  std::string_view remote_log_name;
  std::string_view remote_user;
  std::string_view time;  // as cut, zone offset included
  std::string_view request;
  std::string_view status;
  std::string_view bytes_sent;
  std::string_view referrer;
  std::string_view user_agent;
};

// Whether stage 1 skips `line`: nothing but spaces (the line itself is never trimmed).
inline bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

// Cuts `line` (UTF-8) into `fields`, which point into `line`. Returns empty text on success,
// or the name of the separator that the line lacks.
std::string_view CutLogLine(std::string_view line, LogFields& fields);

// Fields 1 to 3: a value of exactly two double quotes is empty text.
std::string_view WithoutEmptyQuotes(std::string_view value);

// Appends the access.csv record's part after field 1 and its comma, without the line end; the
// record of `fields` with `host` as field 1 is '"' + host + '",' + that. The time is written as
// its characters 1 to 11, a space, and its characters 13 to 20.
void AppendCsvRecordAfterHost(const LogFields& fields, std::string& out);

}  // namespace movrel
