// What every stage of a run is handed besides the open database, and what a run reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/progress.h"
#include "base/text_codec.h"

namespace movrel {

class NameResolution;

// Entries of an input that were skipped because they could not be used.
struct SkippedEntries {
  int64_t count = 0;
  int64_t first_line = 0;    // line number of the first one in its file
  std::string first_reason;  // why the first one was skipped

  void Note(int64_t line, std::string_view reason) {
    if (count++ == 0) {
      first_line = line;
      first_reason = reason;
    }
  }
};

struct RunReport {
  int64_t log_entries = 0;         // log lines read as entries (converted into access.csv records)
  int64_t new_entries = 0;         // entries the store did not hold yet, added by this run
  int64_t new_domains = 0;         // domains registered by this run
  int64_t listed_domains = 0;      // link lines written to access.html
  SkippedEntries log_lines;        // access.log lines that could not be cut
  SkippedEntries csv_records;      // access.csv records that could not be read
  std::string compaction_failure;  // empty when the database was compacted
  // Addresses left as they are because the resolver failed; they are asked again next run.
  int64_t unresolved_addresses = 0;
};

struct StageContext {
  std::filesystem::path directory;
  Progress& progress;
  const TextCodec& codec;
  RunReport& report;
  // Whether the host names option is on; stage 1 asks it for every entry.
  std::function<bool()> resolve_host_names;
  // Name resolution for stage 1, present when the option may be on.
  NameResolution* name_resolution = nullptr;

  std::filesystem::path File(std::string_view name) const { return directory / name; }
  bool ResolveHostNames() const { return resolve_host_names && resolve_host_names(); }
};

}  // namespace movrel
