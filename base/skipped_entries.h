// Entries of an input that a run skipped because they could not be used, kept so that those an
// earlier run has read (and reported) already can be told apart once the merge has shown how far
// the store held the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace movrel {

struct SkippedEntries {
  // Skipped entries that follow one another with no readable entry between them. `after` is
  // the number of access.csv records written before them (for a skipped record: its own line).
  struct Run {
    int64_t after = 0;
    int64_t count = 0;
    int64_t first_line = 0;
    std::string first_file;
    std::string first_reason;
  };

  int64_t count = 0;
  int64_t first_line = 0;    // line number of the first one in its file
  std::string first_file;    // the file of the first one, where it names its entries by file
  std::string first_reason;  // why the first one was skipped
  int64_t read_before = 0;   // skipped too, but read by an earlier run: not in `count`
  std::vector<Run> runs;

  // Notes a skipped record of access.csv at `line`.
  void Note(int64_t line, std::string_view reason) { Note(line, reason, line); }
  // Notes a skipped entry at `line` that `after` access.csv records precede.
  void Note(int64_t line, std::string_view reason, int64_t after);

  // Sets the place of the first entry of every run in the order they were noted (`places` holds
  // one per run) and of the first of all.
  struct Place {
    std::string file;
    int64_t line = 0;
  };
  void Relocate(const std::vector<Place>& places);

  // Keeps in `count` and `first_*` only the entries after access.csv record `held_through`:
  // that record was in the store before this run, so an earlier run has read everything up to
  // it. The others move to `read_before`.
  void KeepOnlyAfter(int64_t held_through);
};

}  // namespace movrel
