// One line is one record: an item never runs on into the next line, so one bad line costs one
// entry and never shifts the items of the entries after it.
#include "merge/csv_record.h"

#include <cstdint>

#include "base/ascii.h"
#include "fields/leading_number.h"

namespace movrel {
namespace {

// Lower case, because MonthNumber compares lowered text with it, and in calendar order, because
// index plus one is the month's number: "oct" at index 9 gives 10.
constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};

size_t SkipSpaces(std::string_view line, size_t pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  return pos;
}

// Reads the item at `pos`; `pos` ends after its comma, or at npos after the last item.
bool ReadItem(std::string_view line, size_t& pos, std::string_view& item) {
  pos = SkipSpaces(line, pos);
  if (pos < line.size() && line[pos] == '"') {
    // The next quote ends the item, as there is no escape: "a""b" gives the item a, and the quote
    // after it, being no comma, fails the line.
    size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) return false;
    item = line.substr(pos + 1, close - pos - 1);
    pos = SkipSpaces(line, close + 1);
    if (pos == line.size()) {
      pos = std::string_view::npos;
      return true;
    }
    if (line[pos] != ',') return false;
    // After a comma that ends the line, `pos` equals the line's size, not npos, so one more, empty
    // item is still to be read.
    ++pos;
    return true;
  }
  size_t comma = line.find(',', pos);
  item = line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  pos = comma == std::string_view::npos ? std::string_view::npos : comma + 1;
  return true;
}

// The caller must make sure that `text` reaches `pos` + `count`; nothing here checks it. A sign or
// a space fails like any other non-digit.
bool ReadDigits(std::string_view text, size_t pos, size_t count, int& value) {
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

int MonthNumber(std::string_view text) {
  if (text.size() != 3) return 0;
  const std::string lowered = AsciiLower(text);
  for (int i = 0; i < 12; ++i) {
    if (lowered == kMonths[i]) return i + 1;
  }
  return 0;
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year by the rule for 400, and
// 1900 is not.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Appends `value` (at most `width` digits) with leading zeros to `width` digits.
void AppendPadded(std::string& out, int value, int width) {
  char digits[4];
  // Fills from the right: 7 at width 2 writes 7, then 0, giving "07". `width` must not exceed the
  // buffer's four characters.
  for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
  out.append(digits, width);
}

}  // namespace

bool SplitCsvItems(std::string_view line, std::array<std::string_view, 9>& items) {
  size_t pos = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (pos == std::string_view::npos) return false;
    if (!ReadItem(line, pos, items[i])) return false;
  }
  // Any position but npos means that a comma followed the ninth item, so the line holds more than
  // nine.
  return pos == std::string_view::npos;
}

std::string ParseCsvTime(std::string_view t) {
  // DD/Mon/YYYY HH:MM:SS
  if (t.size() != 20 || t[2] != '/' || t[6] != '/' || t[11] != ' ' || t[14] != ':' ||
      t[17] != ':') {
    return {};
  }
  int day, year, hour, minute, second;
  int month = MonthNumber(t.substr(3, 3));
  if (!ReadDigits(t, 0, 2, day) || !ReadDigits(t, 7, 4, year) || !ReadDigits(t, 12, 2, hour) ||
      !ReadDigits(t, 15, 2, minute) || !ReadDigits(t, 18, 2, second)) {
    return {};
  }
  // Month 0 must be ruled out before DaysInMonth runs, which would otherwise read before the start
  // of its table.
  if (month == 0 || year == 0 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return {};
  }
  std::string iso;
  iso.reserve(19);
  AppendPadded(iso, year, 4);
  iso += '-';
  AppendPadded(iso, month, 2);
  iso += '-';
  AppendPadded(iso, day, 2);
  iso += ' ';
  // The digits, colons and ranges of these eight characters were checked above, so they are copied
  // as they stand.
  iso.append(t.substr(12, 8));
  return iso;
}

std::string ReadCsvRecord(std::string_view line, AccessRecord& record) {
  std::array<std::string_view, 9> items;
  if (!SplitCsvItems(line, items)) return "the line does not hold nine items";
  record.time = ParseCsvTime(items[3]);
  if (record.time.empty()) return "the time \"" + std::string(items[3]) + "\" is not a date-time";
  auto status = LeadingNumberAsInteger(items[5], INT32_MIN, INT32_MAX);
  if (!status) return "the status \"" + std::string(items[5]) + "\" does not fit in 32 bits";
  auto bytes = LeadingNumberAsInteger(items[6], INT64_MIN, INT64_MAX);
  if (!bytes) return "the bytes sent \"" + std::string(items[6]) + "\" do not fit in 64 bits";
  // These fields change only once every check has passed, whereas the time is set before the
  // numbers are read, so a failed call can leave a new or empty time beside old values.
  record.host = items[0];
  record.remote_log_name = items[1];
  record.remote_user = items[2];
  record.request = items[4];
  record.status = *status;
  record.bytes_sent = *bytes;
  record.referrer = items[7];
  record.user_agent = items[8];
  return {};
}

}  // namespace movrel
