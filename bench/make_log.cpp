// Writes a benchmark log on its own, for profiling a stage, running movrel-cli on it or comparing
// with other programs:
//   movrel_make_log [--hosts N] [--domains N] [--seed N] [--from LINE] LINES OUT [DOMAINS]
//   movrel_make_log --version
// --hosts alone gives three hosts per domain; --from LINE writes only lines LINE to LINES - 1 of
// the log, the rest of what the same options without it write. --version prints the
// generator's version: logs of the same options and version are the same bytes.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "bench/log_generator.h"

namespace {

constexpr char kUsage[] =
    "usage: movrel_make_log [--hosts N] [--domains N] [--seed N] [--from LINE] LINES OUT "
    "[DOMAINS]\n"
    "       movrel_make_log --version\n";

struct Request {
  movrel::bench::LogShape shape;
  int64_t first_line = 0;
  std::string out;
};

// A whole decimal number >= 0; std::stoll alone would take "12abc" or "-3".
int64_t Count(const std::string& text) {
  size_t used = 0;
  long long value = std::stoll(text, &used);
  if (used != text.size() || value < 0) throw std::invalid_argument("not a count: " + text);
  return value;
}

std::optional<Request> Parse(const std::vector<std::string>& args) {
  std::optional<int64_t> hosts, domains, seed;
  Request request;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--hosts" && has_value) {
      hosts = Count(args[++i]);
    } else if (arg == "--domains" && has_value) {
      domains = Count(args[++i]);
    } else if (arg == "--seed" && has_value) {
      seed = Count(args[++i]);
    } else if (arg == "--from" && has_value) {
      request.first_line = Count(args[++i]);
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) return std::nullopt;
  if (positional.size() == 3) domains = Count(positional[2]);
  request.shape = movrel::bench::DefaultShape(Count(positional[0]));
  request.out = positional[1];
  if (domains) request.shape.domains = *domains;
  request.shape.hosts = hosts ? *hosts : 3 * request.shape.domains;
  if (hosts && !domains) request.shape.domains = std::max<int64_t>(1, *hosts / 3);
  if (seed) request.shape.seed = uint64_t(*seed);
  if (request.shape.hosts < 1 || request.shape.domains < 1) return std::nullopt;
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("%d\n", movrel::bench::kLogGeneratorVersion);
    return 0;
  }
  try {
    std::optional<Request> request = Parse(args);
    if (!request) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    movrel::bench::WriteBenchLog(request->out, request->shape, request->first_line);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "movrel_make_log: %s\n", error.what());
    return 1;
  }
}
