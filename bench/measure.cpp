// Linux reports ru_maxrss in KiB; VmRSS comes from /proc, which every Linux has.
#include "bench/measure.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace movrel::bench {
namespace {

// Reads processor time and memory from getrusage and /proc, and holds the small helpers that
// format figures, make the work directory and split lists of sizes.
double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; }

}  // namespace

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

int64_t PeakResidentKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int64_t CurrentResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Reads the first word of a line and skips the rest, so only the VmRSS line has its number
  // parsed.
  while (status >> key) {
    if (key == "VmRSS:") {
      int64_t kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Inserts from the right, so positions still to come do not move: 1234567 gets a comma at 4,
  // then at 1. The sign is added last and never counts as a digit.
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return value < 0 ? "-" + digits : digits;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::filesystem::path MakeWorkDirectory(const std::filesystem::path& base,
                                        const std::string& prefix) {
  std::filesystem::path in = base;
  if (in.empty()) in = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string pattern = (in / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX inside pattern itself, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot create a directory in " + in.string());
  }
  return pattern;
}

std::vector<int64_t> ParseSizes(const std::string& text) {
  std::vector<int64_t> sizes;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // The empty item between two commas is skipped; an item that does not start with a number
    // makes std::stoll throw.
    if (!item.empty()) sizes.push_back(std::stoll(item));
  }
  return sizes;
}

}  // namespace movrel::bench
