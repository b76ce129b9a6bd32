// The resolver benchmark: stage 1 with the host names option on, over a log of many new
// addresses, against a local DNS server that answers every query after 50 ms. First the lookups
// alone, one at a time and concurrently; then stage 1 twice, each time into a fresh database:
// once looking up one address at a time as the lines come (the pre-pass switched off, so every
// new address also stores its own nametmp row), once with the concurrent pre-pass. Both must
// give the same access.csv and the same cache; the figures are the elapsed times and the
// longest the front end went without a yield. All of it twice: once over IPv4 addresses, once
// over IPv6 ones.
//
//   resolve_bench [--concurrent-only] [--confirm] [ADDRESSES [LINES_PER_ADDRESS [DELAY_MS]]]
//                                                          (default 200 5 50)
// --concurrent-only leaves out both one-at-a-time variants, ADDRESSES x DELAY_MS each: for many
// addresses, when only the way the program works is to be timed. --confirm confirms every name
// by its own address (the responder gives it), two queries per lookup.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/stage.h"
#include "bench/measure.h"
#include "bench/names/resolve_bench_responder.h"
#include "names/host_name_cache.h"
#include "convert/log_to_csv.h"
#include "names/resolver.h"
#include "store/schema.h"

namespace movrel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool confirm_names = false;  // --confirm

ResolverOptions Options(const SlowDnsResponder& server) {
  ResolverOptions options{server.address()};
  options.confirm = confirm_names;
  return options;
}

// Counts yields and keeps the longest time between two of them.
class YieldClock : public SilentProgress {
 public:
  void Yield() override {
    Clock::time_point now = Clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
    ++yields_;
  }
  double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  int64_t yields() const { return yields_; }

 private:
  Clock::time_point last_ = Clock::now();
  Clock::duration longest_{};
  int64_t yields_ = 0;
};

// The name cache with its pre-pass switched off: every new address is looked up by its line.
class OneAtATime : public NameResolution {
 public:
  explicit OneAtATime(NameResolution& names) : names_(names) {}
  void Prepare(const LogHosts&, Progress&) override {}
  std::string ResolveHostName(std::string_view host) override {
    return names_.ResolveHostName(host);
  }
  int64_t FailedLookups() const override { return names_.FailedLookups(); }

 private:
  NameResolution& names_;
};

enum class Family { kIpv4, kIpv6 };

// Addresses in the benchmarking ranges: 198.18.0.0/15, no octet 0, so that all pass the test;
// 2001:2::/48.
std::string Address(int i, Family family) {
  if (family == Family::kIpv6) {
    char text[32];
    std::snprintf(text, sizeof text, "2001:2::%x:%x", i >> 16, i & 0xffff);
    return text;
  }
  return "198." + std::to_string(18 + i / (254 * 254)) + "." + std::to_string(1 + i / 254 % 254) +
         "." + std::to_string(1 + i % 254);
}

std::string MakeLog(int addresses, int lines_per_address, Family family) {
  std::string log;
  for (int round = 0; round < lines_per_address; ++round) {
    for (int i = 0; i < addresses; ++i) {
      log += Address(i, family) +
             " - - [10/Oct/2000:13:55:36 +0900] \"GET / HTTP/1.0\" 200 1 \"-\" \"B\"\r\n";
    }
  }
  return log;
}

struct Outcome {
  double seconds = 0;
  double longest_yield_gap_ms = 0;
  int64_t queries = 0;
  int64_t cached = 0;
  std::string csv;
};

fs::path MakeProgramDirectory(const std::string& log) {
  fs::path dir = MakeWorkDirectory({}, "movrel-resolve-bench");
  std::ofstream(dir / kLogFileName, std::ios::binary) << log;
  CreateDatabaseFile(dir / kDatabaseFileName);
  return dir;
}

Outcome ConvertOnce(const std::string& log, const SlowDnsResponder& server, bool pre_pass) {
  fs::path dir = MakeProgramDirectory(log);
  Outcome outcome;
  {
    Database db = Database::Open(dir / kDatabaseFileName);
    YieldClock progress;
    TextCodec codec("UTF-8");
    RunReport report;
    StageContext context{dir, progress, codec, report, [] { return true; }};
    HostNameCache cache(db, Options(server));
    OneAtATime serial(cache);
    context.name_resolution = pre_pass ? static_cast<NameResolution*>(&cache) : &serial;
    int64_t queries_before = server.queries();
    Clock::time_point start = Clock::now();
    ConvertLogToCsv(db, context);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.longest_yield_gap_ms = progress.longest_ms();
    outcome.queries = server.queries() - queries_before;
    outcome.cached = db.QueryInteger("select count(*) from nametmp where ip <> host");
  }
  std::ifstream csv(dir / kCsvFileName, std::ios::binary);
  outcome.csv.assign(std::istreambuf_iterator<char>(csv), {});
  fs::remove_all(dir);
  return outcome;
}

// The lookups alone, without stage 1 or the database: one at a time, or through LookupAll.
Outcome LookUpOnly(int addresses, Family family, const SlowDnsResponder& server, bool concurrent) {
  Resolver resolver(Options(server));
  std::vector<IpAddress> ips;
  ips.reserve(addresses);
  for (int i = 0; i < addresses; ++i) ips.push_back(*ParseIpAddress(Address(i, family)));
  Outcome outcome;
  int64_t queries_before = server.queries();
  Clock::time_point start = Clock::now();
  auto count = [&outcome](size_t, const LookupResult& result) {
    outcome.cached += result.outcome == LookupResult::Outcome::kName;
  };
  if (concurrent) {
    LookupAll(resolver, ips, kLookupsInFlight, 50, count, [] {});
  } else {
    for (const IpAddress& ip : ips) count(0, LookupHostByAddress(resolver, ip));
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.queries = server.queries() - queries_before;
  return outcome;
}

void PrintLookups(const char* name, const Outcome& outcome) {
  std::printf("  %-28s %8.3f s  %6lld queries  %6lld names found\n", name, outcome.seconds,
              static_cast<long long>(outcome.queries), static_cast<long long>(outcome.cached));
}

void Print(const char* name, const Outcome& outcome) {
  std::printf("  %-28s %8.3f s  %6lld queries  %6lld names cached  longest gap %6.1f ms\n", name,
              outcome.seconds, static_cast<long long>(outcome.queries),
              static_cast<long long>(outcome.cached), outcome.longest_yield_gap_ms);
}

// One half of the benchmark; false when the two variants of stage 1 disagree or names were
// missed.
bool MeasureHalf(int addresses, int lines_per_address, Family family,
                 const SlowDnsResponder& server, bool concurrent_only) {
  std::printf("%s addresses:\n", family == Family::kIpv4 ? "IPv4" : "IPv6");
  std::printf(" the lookups alone:\n");
  if (!concurrent_only) {
    PrintLookups("one at a time", LookUpOnly(addresses, family, server, false));
  }
  PrintLookups("concurrent", LookUpOnly(addresses, family, server, true));
  std::printf(" stage 1 (one nametmp row stored per lookup, or all in one transaction):\n");
  std::string log = MakeLog(addresses, lines_per_address, family);
  if (concurrent_only) {
    Outcome concurrent = ConvertOnce(log, server, true);
    Print("concurrent pre-pass", concurrent);
    return concurrent.cached == addresses;
  }
  Outcome serial = ConvertOnce(log, server, false);
  Print("one at a time, by the lines", serial);
  Outcome concurrent = ConvertOnce(log, server, true);
  Print("concurrent pre-pass", concurrent);
  std::printf("  speed-up %.1fx\n", serial.seconds / concurrent.seconds);
  return serial.csv == concurrent.csv && serial.cached == concurrent.cached &&
         concurrent.cached == addresses;
}

int Main(int argc, char** argv) {
  const bool concurrent_only = argc > 1 && std::string(argv[1]) == "--concurrent-only";
  if (concurrent_only) --argc, ++argv;
  confirm_names = argc > 1 && std::string(argv[1]) == "--confirm";
  if (confirm_names) --argc, ++argv;
  int addresses = argc > 1 ? std::atoi(argv[1]) : 200;
  int lines_per_address = argc > 2 ? std::atoi(argv[2]) : 5;
  int delay_ms = argc > 3 ? std::atoi(argv[3]) : 50;
  if (addresses < 1 || lines_per_address < 1 || delay_ms < 0 || argc > 4) {
    std::cerr << "usage: resolve_bench [--concurrent-only] [--confirm] [ADDRESSES "
                 "[LINES_PER_ADDRESS [DELAY_MS]]]\n";
    return 2;
  }
  // Room for every lookup of both halves, retries included; then it stops by itself.
  SlowDnsResponder server({std::chrono::milliseconds(delay_ms), 32LL * addresses,
                           std::chrono::seconds(60 + 8LL * addresses * delay_ms / 1000)});
  std::printf(
      "stage 1 with host names%s: %d new addresses, %d lines, server delay %d ms, %d in "
      "flight\n",
      confirm_names ? " (confirmed)" : "", addresses, addresses * lines_per_address, delay_ms,
      kLookupsInFlight);
  for (Family family : {Family::kIpv4, Family::kIpv6}) {
    if (!MeasureHalf(addresses, lines_per_address, family, server, concurrent_only)) {
      std::cerr << "resolve_bench: the two variants disagree or missed names\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace movrel::bench

int main(int argc, char** argv) {
  try {
    return movrel::bench::Main(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "resolve_bench: " << failure.what() << '\n';
    return 1;
  }
}
