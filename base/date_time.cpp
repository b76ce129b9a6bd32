// The displayed form of a stored date-time.
#include "base/date_time.h"

namespace movrel {

std::string DisplayTime(std::string_view stored) {
  std::string shown(stored);
  if (shown.size() >= 10 && shown[4] == '-' && shown[7] == '-') shown[4] = shown[7] = '/';
  return shown;
}

}  // namespace movrel
