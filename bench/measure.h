// What the benchmark reads off the process: elapsed time, processor time and memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace movrel::bench {

// Wall-clock seconds since the stopwatch was made.
class Stopwatch {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// User plus system processor seconds this process has used so far.
double ProcessorSeconds();

// The largest resident set this process has had so far (getrusage ru_maxrss), in KiB.
int64_t PeakResidentKib();

// The resident set now (VmRSS of /proc/self/status), in KiB; 0 when it cannot be read.
int64_t CurrentResidentKib();

// Numbers as the tables show them: 1234567 as "1,234,567", and `value` with `digits` decimals.
std::string Grouped(int64_t value);
std::string Fixed(double value, int digits);

// A new directory `prefix`-XXXXXX in `base`, or in $TMPDIR (else /tmp) when `base` is empty.
std::filesystem::path MakeWorkDirectory(const std::filesystem::path& base,
                                        const std::string& prefix);

// The numbers of a comma-separated option value ("1000000,10000000"); empty items are skipped.
std::vector<int64_t> ParseSizes(const std::string& text);

}  // namespace movrel::bench
