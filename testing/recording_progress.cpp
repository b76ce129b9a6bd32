/*
 * Filters the recorded events by prefix.
 */
#include "testing/recording_progress.h"

namespace movrel {

std::vector<std::string> RecordingProgress::With(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& event : events_) {
    // Searching backwards from position 0 can match only at the start.
    if (event.rfind(prefix, 0) == 0) found.push_back(event);
  }
  return found;
}

}  // namespace movrel
