// The cutter walks the line once from left to right. Each step either takes the text up to a
// separator (consuming it) or skips a number of characters; a missing separator or too short a
// rest ends the cut with the name of what was missing. The other formats are told apart by a few
// looks at the line before it is cut: a vhost_combined line is a combined one behind a field, and
// a common one is a combined one that ends early.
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

  // What is left of the line.
  std::string_view Rest() const { return line_.substr(pos_); }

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

constexpr std::string_view kW3cReason =
    "a W3C extended log line (IIS), which is not read: have the server write the NCSA or the"
    " combined format (IIS: log file format NCSA; Apache: LogFormat ... combined)";

std::string_view DashAsZero(std::string_view value) { return value == "-" ? "0" : value; }

void AppendQuoted(std::string_view value, std::string& out) {
  out += '"';
  out += value;
  out += "\",";
}

}  // namespace

namespace {

constexpr std::string_view kLacksSpaceAfterBytes = "lacks the space after the bytes sent";

// Fields 1 to 6, up to the space after the status.
std::string_view CutThroughStatus(Cutter& cut, LogFields& f) {
  if (!cut.TakeUntil(' ', f.host)) return "lacks the space after the host";
  if (!cut.TakeUntil(' ', f.remote_log_name)) return "lacks the space after the remote log name";
  if (!cut.TakeUntil(' ', f.remote_user)) return "lacks the space after the remote user";
  if (!cut.Skip(1)) return "lacks the opening bracket of the time";
  if (!cut.TakeUntil(']', f.time)) return "lacks the closing bracket of the time";
  if (!cut.Skip(2)) return "lacks the opening quote of the request line";
  if (!cut.TakeUntil('"', f.request)) return "lacks the closing quote of the request line";
  if (!cut.Skip(1)) return "lacks the space before the status";
  if (!cut.TakeUntil(' ', f.status)) return "lacks the space after the status";
  return {};
}

// Fields 8 and 9, after the space that ends the bytes sent.
std::string_view CutAfterBytes(Cutter& cut, LogFields& f) {
  if (!cut.Skip(1)) return "lacks the opening quote of the referrer";
  if (!cut.TakeUntil('"', f.referrer)) return "lacks the closing quote of the referrer";
  if (!cut.Skip(2)) return "lacks the opening quote of the user agent";
  if (!cut.TakeUntil('"', f.user_agent)) return "lacks the closing quote of the user agent";
  return {};
}

// A combined line, or a common one: the bytes sent end the line, which has no space after the
// status's.
std::string_view CutCombinedOrCommon(std::string_view line, LogLine& out) {
  Cutter cut(line);
  LogFields& f = out.fields;
  if (std::string_view missing = CutThroughStatus(cut, f); !missing.empty()) return missing;
  if (cut.TakeUntil(' ', f.bytes_sent)) {
    out.format = LogFormat::kCombined;
    return CutAfterBytes(cut, f);
  }
  f.bytes_sent = cut.Rest();
  if (f.bytes_sent.empty()) return kLacksSpaceAfterBytes;
  f.referrer = f.user_agent = "-";
  out.format = LogFormat::kCommon;
  return {};
}

// The character after the `n`th space of `text`, or 0.
char AfterSpace(std::string_view text, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i, ++at) {
    at = text.find(' ', at);
    if (at == std::string_view::npos) return '\0';
  }
  return at < text.size() ? text[at] : '\0';
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The site of a vhost_combined line: its first field is "site:port" and the time opens after
// the fourth space, where a combined line has a remote user. Empty for any other line. An IPv6
// client host of a combined line ends in ":digits" too, but its time opens after the third space.
std::string_view VhostSite(std::string_view line) {
  if (AfterSpace(line, 3) == '[' || AfterSpace(line, 4) != '[') return {};
  const std::string_view first = line.substr(0, line.find(' '));
  const size_t colon = first.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !IsDigits(first.substr(colon + 1))) {
    return {};
  }
  return first.substr(0, colon);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "2024-01-31 23:59:59 ": the date and time that open a W3C extended log's entries.
bool StartsWithW3cDateTime(std::string_view line) {
  constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < kPattern.size()) return false;
  for (size_t i = 0; i < kPattern.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : line[i] != kPattern[i]) return false;
  }
  return true;
}

// The reason for a line of a format that is known but not read, or empty text.
std::string_view UnreadFormat(std::string_view line) {
  const size_t begin = line.find_first_not_of(' ');
  const std::string_view text = line.substr(begin == std::string_view::npos ? 0 : begin);
  if (StartsWith(text, "{")) {
    return "a JSON log line, which is not read: have the server write the combined format"
           " (Apache: LogFormat ... combined; nginx: log_format combined)";
  }
  for (std::string_view directive : {"#Fields:", "#Software:", "#Version:", "#Date:", "#Remark:"}) {
    if (StartsWith(text, directive)) return kW3cReason;
  }
  if (StartsWithW3cDateTime(text)) return kW3cReason;
  return {};
}

}  // namespace

std::string_view CutLogLine(std::string_view line, LogFields& f) {
  Cutter cut(line);
  if (std::string_view missing = CutThroughStatus(cut, f); !missing.empty()) return missing;
  if (!cut.TakeUntil(' ', f.bytes_sent)) return kLacksSpaceAfterBytes;
  return CutAfterBytes(cut, f);
}

std::string_view CutLogLineOfAnyFormat(std::string_view line, LogLine& out) {
  out.site = VhostSite(line);
  std::string_view missing;
  if (out.site.empty()) {
    missing = CutCombinedOrCommon(line, out);
  } else {
    missing = CutCombinedOrCommon(line.substr(line.find(' ') + 1), out);
    if (missing.empty()) out.format = LogFormat::kVhostCombined;
  }
  if (missing.empty()) return missing;
  const std::string_view unread = UnreadFormat(line);
  return unread.empty() ? missing : unread;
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
