// Runs keep the memory small: a log of a million uncuttable lines is one run. Past kMaxRuns a
// new entry joins the last run, which then stands at the later position; that can only make
// an entry count as new that was read before, never the other way round.
#include "base/skipped_entries.h"

#include <algorithm>

namespace movrel {
namespace {

constexpr size_t kMaxRuns = 100000;

}  // namespace

void SkippedEntries::Note(int64_t line, std::string_view reason, int64_t after) {
  if (count++ == 0) {
    first_line = line;
    first_reason = reason;
  }
  if (runs.empty() || (runs.back().after != after && runs.size() < kMaxRuns)) {
    runs.push_back(Run{after, 0, line, {}, std::string(reason)});
  }
  Run& run = runs.back();
  run.after = std::max(run.after, after);
  ++run.count;
}

// `places` may be short when a log changed between the passes that read it: the rest keep
// the lines they had.
void SkippedEntries::Relocate(const std::vector<Place>& places) {
  for (size_t i = 0; i < runs.size() && i < places.size(); ++i) {
    runs[i].first_file = places[i].file;
    runs[i].first_line = places[i].line;
  }
  if (!runs.empty()) {
    first_file = runs.front().first_file;
    first_line = runs.front().first_line;
  }
}

void SkippedEntries::KeepOnlyAfter(int64_t held_through) {
  const int64_t total = count + read_before;
  auto first_new = std::find_if(runs.begin(), runs.end(), [held_through](const Run& run) {
    return run.after >= held_through;
  });
  count = 0;
  for (auto run = first_new; run != runs.end(); ++run) count += run->count;
  read_before = total - count;
  if (first_new == runs.end()) {
    first_line = 0;
    first_file.clear();
    first_reason.clear();
    return;
  }
  first_line = first_new->first_line;
  first_file = first_new->first_file;
  first_reason = first_new->first_reason;
}

}  // namespace movrel
