// Synthetic combined-format logs for the benchmarks: a chosen number of lines, distinct hosts and
// domains, the same bytes on every machine for the same shape.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace movrel::bench {

// Changes whenever the same shape would give other bytes, so that anything built from a log and
// kept (a store made from a long log, say) can tell it is stale.
inline constexpr int kLogGeneratorVersion = 1;

struct LogShape {
  int64_t lines = 1'000'000;
  int64_t hosts = 60'000;    // distinct host texts, when lines >= hosts
  int64_t domains = 20'000;  // distinct registrable domains the named hosts reduce to
  uint64_t seed = 1;
  // The log's clock before its first line, in seconds since 1970 (2024-01-01 00:00:00): a log
  // that continues a history starts after the history's last entry.
  int64_t start_seconds = 1'704'067'200;
};

// The shape the benchmarks use for `lines` lines: domains in proportion to the log (20,000 at a
// million lines, at least 10), three hosts per domain.
LogShape DefaultShape(int64_t lines);

// Host `index` (0 <= index < shape.hosts). One host in twenty is a numeric address from the
// benchmarking range 198.18.0.0/15; the others are named hosts under reserved names
// (.test, .invalid, .example) that reduce to domain `index % domains` of the named hosts, some
// written in upper case.
std::string BenchHost(const LogShape& shape, int64_t index);

// Writes lines `first_line` to `shape.lines - 1` of the shape's log, each ended by LF, to `path`.
// Times rise by one to three seconds a line from start_seconds (so the log ends by
// start_seconds + 3 * lines), so every line is a distinct entry; the first `hosts` lines visit
// every host once, the rest favour a few frequent visitors. A log of fewer lines is the start of
// a longer one of the same shape otherwise, and a range continues the lines before it: a log can
// be handed out in pieces that grow or extend what was written. Throws std::runtime_error when
// the file cannot be written.
void WriteBenchLog(const std::filesystem::path& path, const LogShape& shape,
                   int64_t first_line = 0);

}  // namespace movrel::bench
