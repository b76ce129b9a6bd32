// What every stage of a run is handed besides the open database, and what a run reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/skipped_entries.h"
#include "base/text_codec.h"

namespace movrel {

// The files of the program directory that the first stages meet through.
inline constexpr char kLogFileName[] = "access.log";
inline constexpr char kTmpFileName[] = "access.tmp";
inline constexpr char kCsvFileName[] = "access.csv";

// The worker threads a stage uses by default: as many as the machine spares, at most three
// (parsing stops being what a stage waits for well before that).
int DefaultWorkerThreads();

class NameResolution;

// The log file name that stands for standard input.
inline constexpr char kStandardInputLog[] = "-";
// How the core's errors and warnings name standard input, where they name a file.
inline constexpr char kStandardInputName[] = "standard input";

// Stage 1 counts the sites of a vhost_combined log up to this many.
inline constexpr int64_t kCountedSites = 1000;

struct RunReport {
  int64_t log_entries = 0;     // log lines read as entries (converted into access.csv records)
  int64_t new_entries = 0;     // entries the store did not hold yet, added by this run
  int64_t new_domains = 0;     // domains registered by this run
  int64_t listed_domains = 0;  // link lines written to access.html
  SkippedEntries log_lines;    // log lines that could not be cut
  SkippedEntries csv_records;  // access.csv records that could not be read
  // The access.csv line of the last entry that the store held before this run with no new
  // entry before it (0 for none): an earlier run has read the log up to there.
  int64_t held_through_record = 0;
  // Records of the part of access.csv that the last merge read, which the merge therefore
  // neither looked up nor inserted.
  int64_t known_stored_records = 0;
  int64_t other_site_lines = 0;      // vhost_combined and other lines left out as not of `vhosts`
  int64_t sites = 0;                 // sites named by vhost_combined lines, at most kCountedSites
  int64_t hidden_domains = 0;        // registry rows that the owner's settings keep off the page
  // Page lines of domains that only robots visit, while the owner's settings list them; counted
  // only when the run asks (StageContext::count_robot_domains).
  int64_t robot_only_listed = 0;
  int64_t address_entries = 0;       // entries whose host, as logged, is an IP address
  bool host_names_resolved = false;  // the host names option was on for the run's entries
  std::string compaction_failure;    // empty when the database was compacted
  // The log files, as messages name them, whose gzip data is followed by bytes that are not gzip
  // data: the members before them were read, the rest left out, as gzip -d does.
  std::vector<std::string> gzip_trailing_garbage;
  // Addresses left as they are because the resolver failed; they are asked again next run.
  int64_t unresolved_addresses = 0;
  // The name server gave no reply to many lookups in a row, so the run stopped asking it: most
  // of the unresolved addresses were not asked at all.
  bool name_server_silent = false;

  // Whether the run read entries, all of them with an IP address for a host, and looked no
  // name up: such hosts give no domain, so the page cannot list them.
  bool OnlyAddressesUnresolved() const {
    return !host_names_resolved && log_entries > 0 && address_entries == log_entries;
  }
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
  // The logs stage 1 reads, one after the other as one log, named as given; empty for the
  // directory's access.log.
  std::vector<std::filesystem::path> log_files{};
  // The sites whose lines stage 1 reads, in lower case without a port: only vhost_combined
  // lines that name one of them become entries. Empty reads every line.
  std::vector<std::string> vhosts{};
  // Worker threads a stage may use to prepare its items; 0 keeps all work on the calling
  // thread. Only the calling thread touches the progress display and the database.
  int worker_threads = DefaultWorkerThreads();
  // Whether stage 7 counts the robot-only domains it lists (a lookup per page line).
  bool count_robot_domains = false;

  std::filesystem::path File(std::string_view name) const { return directory / name; }
  bool ResolveHostNames() const { return resolve_host_names && resolve_host_names(); }
};

}  // namespace movrel
