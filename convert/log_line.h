// A combined-format log line cut into its nine fields by position and separators, and the
// access.csv record made of them. Nothing is checked, unescaped or converted beyond the few
// rules of the record: two double quotes stand for empty text in the first three fields, "-"
// for 0 in the status and bytes fields, and the time loses its colon and zone.
#pragma once

#include <cstdint>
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
// or the separator that the line lacks ("lacks the space after the host").
std::string_view CutLogLine(std::string_view line, LogFields& fields);

// The formats of the lines that become entries.
enum class LogFormat : uint8_t {
  kCombined,       // as CutLogLine cuts it
  kCommon,         // the combined line without referrer and user agent: it ends after the bytes
  kVhostCombined,  // a "site:port" field, then a combined or common line
};

struct LogLine {
  LogFormat format = LogFormat::kCombined;
  std::string_view site;  // kVhostCombined: the site as logged, without its port
  LogFields fields;       // kCommon: the referrer and the user agent are "-"
};

// Cuts a line of any of the formats into `out`, whose texts point into `line` (or are "-").
// A line whose fourth field opens with "[" is combined or common; so is every line that does not
// begin with "site:port" and a client host. Returns empty text on success, otherwise why the line
// cannot become an entry: the separator it lacks ("lacks ..."), or the format it is written in
// when that is one the program knows but does not read.
std::string_view CutLogLineOfAnyFormat(std::string_view line, LogLine& out);

// Fields 1 to 3: a value of exactly two double quotes is empty text.
std::string_view WithoutEmptyQuotes(std::string_view value);

// Appends the access.csv record's part after field 1 and its comma, without the line end; the
// record of `fields` with `host` as field 1 is '"' + host + '",' + that. The time is written as
// its characters 1 to 11, a space, and its characters 13 to 20.
void AppendCsvRecordAfterHost(const LogFields& fields, std::string& out);

}  // namespace movrel
