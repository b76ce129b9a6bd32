// The generator draws from its own small random number generator (splitmix64), not from the
// standard distributions, whose results differ between standard libraries: the same shape gives
// the same log everywhere, so figures from two machines describe the same input.
#include "bench/log_generator.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace movrel::bench {
namespace {

// Builds access log lines from nothing but a LogShape. WriteBenchLog keeps one Random and one
// clock for the whole log; for each line it picks a host index, has BenchHost turn it into text,
// then appends the time, request, referrer and agent to the same string. The helpers share that
// one Random, so the order of draws fixes the bytes: adding, dropping or moving a draw shifts what
// the later lines get.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound).
  int64_t Below(int64_t bound) { return static_cast<int64_t>(Next() % uint64_t(bound)); }
  // A number in [0, 1).
  double Unit() { return double(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

constexpr int64_t kNumericEvery = 20;  // one host in twenty is a numeric address
constexpr const char* kSuffixes[] = {"example.test", "example.invalid", "bench.example",
                                     "sample.test"};
constexpr const char* kPrefixes[] = {"www", "mail", "proxy"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.3 Safari/605.1.15",
    "Mozilla/5.0 (X11; Linux x86_64; rv:123.0) Gecko/20100101 Firefox/123.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Mobile/15E148",
    "ExampleBot/2.1 (+http://www.example.org/bot.html; crawler, polite)",
};

std::string NumericHost(int64_t n) {
  int64_t a = n + 1;  // 198.18.0.0 itself is left out
  return "198." + std::to_string(18 + ((a >> 16) & 1)) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

std::string NamedHost(const LogShape& shape, int64_t named) {
  int64_t domain = named % shape.domains;
  int64_t prefix = named / shape.domains;
  std::string host = prefix < 3 ? kPrefixes[prefix] : "host" + std::to_string(prefix);
  host += ".d" + std::to_string(domain) + "." + kSuffixes[domain % 4];
  if (named % 17 == 5) std::transform(host.begin(), host.end(), host.begin(), ::toupper);
  return host;
}

// Days since 1970-01-01 to year, month (1-12), day; the civil calendar's usual arithmetic.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  // Counts from 1 March of year 0, so that a leap day falls at the end of its year. Day 19723
  // becomes 739191: era 5, doe 8706, yoe 23, doy 306, mp 10, which is 2024-01-01.
  days += 719468;
  int64_t era = days / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  year = int(yoe + era * 400 + (month <= 2));
}

// The +0900 is fixed text and does not shift the clock: 1704067200 gives [01/Jan/2024:00:00:00
// +0900].
void AppendLogTime(int64_t seconds, std::string& out) {
  int year, month, day;
  CivilFromDays(seconds / 86400, year, month, day);
  int64_t clock = seconds % 86400;
  char text[40];
  std::snprintf(text, sizeof text, "[%02d/%s/%04d:%02d:%02d:%02d +0900]", day, kMonths[month - 1],
                year, int(clock / 3600), int(clock / 60 % 60), int(clock % 60));
  out += text;
}

void AppendRequest(Random& rng, std::string& out) {
  int64_t page = rng.Below(40);
  out += "\"GET ";
  if (page == 0)
    out += "/";
  else if (page < 10)
    out += "/links.html";
  else if (page < 20)
    out += "/diary/2024/" + std::to_string(page) + ".html";
  else
    out += "/images/p" + std::to_string(page) + ".jpg?size=small,webp";
  out += " HTTP/1.1\" ";
  // One line in twenty is a 304 and one a 404. Only the 200 lines draw a size, so the number of
  // draws differs from line to line.
  int64_t kind = rng.Below(20);
  if (kind == 0)
    out += "304 -";
  else if (kind == 1)
    out += "404 209";
  else
    out += "200 " + std::to_string(200 + rng.Below(40000));
}

void AppendReferrerAndAgent(const LogShape& shape, Random& rng, std::string& out) {
  if (rng.Below(3) == 0) {
    out += " \"-\"";
  } else {
    // Pairs domain and suffix as NamedHost does, so referrers name the same domains as the hosts.
    // Below divides by its bound, which must not be zero.
    int64_t from = rng.Below(std::max<int64_t>(shape.domains, 1));
    out += " \"http://www.d" + std::to_string(from) + "." + kSuffixes[from % 4] +
           "/links.html?q=small site, links\"";
  }
  out += " \"";
  out += kAgents[rng.Below(std::size(kAgents))];
  out += "\"\n";
}

// Which host writes line `line`: every host once at first, then mostly the frequent visitors.
int64_t HostOfLine(const LogShape& shape, Random& rng, int64_t line) {
  if (line < shape.hosts) return line;
  // Squaring favours low indices: u = 0.5 gives a quarter of the hosts, so half of these lines
  // come from the first quarter.
  double u = rng.Unit();
  return std::min<int64_t>(shape.hosts - 1, int64_t(u * u * double(shape.hosts)));
}

// Closes the file on each way out of WriteBenchLog, throws included; unique_ptr does not call it
// for a null pointer.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

LogShape DefaultShape(int64_t lines) {
  LogShape shape;
  shape.lines = lines;
  shape.domains = std::max<int64_t>(10, lines / 50);
  shape.hosts = 3 * shape.domains;
  return shape;
}

std::string BenchHost(const LogShape& shape, int64_t index) {
  if (index % kNumericEvery == kNumericEvery - 1) return NumericHost(index / kNumericEvery);
  // Closes the gaps the numeric hosts leave: index 19 is numeric, so index 20 becomes named host
  // 19.
  return NamedHost(shape, index - index / kNumericEvery);
}

void WriteBenchLog(const std::filesystem::path& path, const LogShape& shape, int64_t first_line) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create " + path.string());
  // The buffer has to be set before the first write to the stream.
  std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
  Random rng(shape.seed);
  int64_t seconds = shape.start_seconds;
  std::string line;
  for (int64_t i = 0; i < shape.lines; ++i) {
    // At least one second is added, so no two lines share a time.
    seconds += 1 + rng.Below(3);
    line = BenchHost(shape, HostOfLine(shape, rng, i));
    line += " - - ";
    AppendLogTime(seconds, line);
    line += ' ';
    AppendRequest(rng, line);
    AppendReferrerAndAgent(shape, rng, line);
    // The lines before the range are made all the same: they draw from the generator.
    if (i < first_line) continue;
    std::fwrite(line.data(), 1, line.size(), file.get());
  }
  // FileCloser ignores the result of fclose, so a failed write of the buffered rest has to show
  // here.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace movrel::bench
