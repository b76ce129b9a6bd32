// The displayed form of a stored date-time, and its seconds.
#include "base/date_time.h"

namespace movrel {

std::string DisplayTime(std::string_view stored) {
  std::string shown(stored);
  if (shown.size() >= 10 && shown[4] == '-' && shown[7] == '-') shown[4] = shown[7] = '/';
  return shown;
}

std::optional<int64_t> StoredTimeSeconds(std::string_view stored) {
  // Four year digits, five fields of two digits and five separators make 19, so the loop below
  // stays inside the text.
  if (stored.size() != 19) return std::nullopt;
  int64_t field[6] = {};
  for (size_t at = 0, f = 0; f < 6; ++f) {
    const size_t width = f == 0 ? 4 : 2;
    for (size_t k = 0; k < width; ++k, ++at) {
      if (stored[at] < '0' || stored[at] > '9') return std::nullopt;
      field[f] = field[f] * 10 + (stored[at] - '0');
    }
    if (f < 5 && stored[at++] != (f < 2 ? '-' : f == 2 ? ' ' : ':')) return std::nullopt;
  }
  // Days since 1970 from the civil date, then the time of day.
  const int64_t month = field[1], year = field[0] - (month <= 2 ? 1 : 0);
  // Subtracting 399 rounds down for a negative year: January of year 0 is year -1, era -1, year
  // 399 of that era.
  const int64_t era = (year >= 0 ? year : year - 399) / 400, of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + field[2] - 1;
  const int64_t day_of_era = of_era * 365 + of_era / 4 - of_era / 100 + day_of_year;
  const int64_t days = era * 146097 + day_of_era - 719468;
  return ((days * 24 + field[3]) * 60 + field[4]) * 60 + field[5];
}

std::string StoredTimeText(int64_t seconds) {
  const int64_t days = seconds / 86400, of_day = seconds % 86400;
  const int64_t z = days + 719468, era = z / 146097, day_of_era = z - era * 146097;
  const int64_t of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * of_era + of_era / 4 - of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = of_era + era * 400 + (month <= 2 ? 1 : 0);
  std::string text = "0000-00-00 00:00:00";
  const auto put = [&text](size_t end, int64_t value) {
    // Digits are written leftwards from just before `end`, and the zeros of the template remain as
    // padding.
    for (size_t at = end; value > 0; value /= 10) text[--at] = static_cast<char>('0' + value % 10);
  };
  put(4, year);
  put(7, month);
  put(10, day);
  put(13, of_day / 3600);
  put(16, of_day / 60 % 60);
  put(19, of_day % 60);
  return text;
}

}  // namespace movrel
