// The cutter walks the line once from left to right. Each step either takes the text up to a
// separator (consuming it) or skips a number of characters; a missing separator or too short a
// rest ends the cut with the name of what was missing.
#include "convert/log_line.h"

#include "base/text_codec.h"

namespace movrel {
namespace {

class Cutter {
 public:
  explicit Cutter(std::string_view line) : line_(line) {}

  // The text up to the next `separator`, which is consumed.
  bool TakeUntil(char separator, std::string_view& field) {
    size_t end = line_.find(separator, pos_);
    if (end == std::string_view::npos) return false;
    field = line_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  // Drops the next `n` characters, which must be there.
  bool Skip(size_t n) {
    size_t next = AdvanceChars(line_, pos_, n);
    if (next == std::string_view::npos) return false;
    pos_ = next;
    return true;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

std::string_view DashAsZero(std::string_view value) { return value == "-" ? "0" : value; }

void AppendQuoted(std::string_view value, std::string& out) {
  out += '"';
  out += value;
  out += "\",";
}

}  // namespace

std::string_view CutLogLine(std::string_view line, LogFields& f) {
  Cutter cut(line);
  if (!cut.TakeUntil(' ', f.host)) return "the space after the host";
  if (!cut.TakeUntil(' ', f.remote_log_name)) return "the space after the remote log name";
  if (!cut.TakeUntil(' ', f.remote_user)) return "the space after the remote user";
  if (!cut.Skip(1)) return "the opening bracket of the time";
  if (!cut.TakeUntil(']', f.time)) return "the closing bracket of the time";
  if (!cut.Skip(2)) return "the opening quote of the request line";
  if (!cut.TakeUntil('"', f.request)) return "the closing quote of the request line";
  if (!cut.Skip(1)) return "the space before the status";
  if (!cut.TakeUntil(' ', f.status)) return "the space after the status";
  if (!cut.TakeUntil(' ', f.bytes_sent)) return "the space after the bytes sent";
  if (!cut.Skip(1)) return "the opening quote of the referrer";
  if (!cut.TakeUntil('"', f.referrer)) return "the closing quote of the referrer";
  if (!cut.Skip(2)) return "the opening quote of the user agent";
  if (!cut.TakeUntil('"', f.user_agent)) return "the closing quote of the user agent";
  return {};
}

std::string_view WithoutEmptyQuotes(std::string_view value) {
  return value == "\"\"" ? std::string_view() : value;
}

namespace {

void AppendCsvTime(std::string_view time, std::string& out) {
  out += CharRange(time, 1, 11);
  out += ' ';
  out += CharRange(time, 13, 20);
}

}  // namespace

void AppendCsvRecordAfterHost(const LogFields& f, std::string& out) {
  AppendQuoted(WithoutEmptyQuotes(f.remote_log_name), out);
  AppendQuoted(WithoutEmptyQuotes(f.remote_user), out);
  out += '"';
  AppendCsvTime(f.time, out);
  out += "\",";
  AppendQuoted(f.request, out);
  out += DashAsZero(f.status);
  out += ',';
  out += DashAsZero(f.bytes_sent);
  out += ',';
  AppendQuoted(f.referrer, out);
  out += '"';
  out += f.user_agent;
  out += '"';
}

}  // namespace movrel
