// Writes a benchmark log on its own, for profiling a stage or running movrel-cli on it:
//   movrel_make_log LINES OUT [DOMAINS]
#include <cstdio>
#include <exception>
#include <string>

#include "bench/log_generator.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: movrel_make_log LINES OUT [DOMAINS]\n");
    return 2;
  }
  try {
    movrel::bench::LogShape shape = movrel::bench::DefaultShape(std::stoll(argv[1]));
    if (argc == 4) {
      shape.domains = std::stoll(argv[3]);
      shape.hosts = 3 * shape.domains;
    }
    movrel::bench::WriteBenchLog(argv[2], shape);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "movrel_make_log: %s\n", error.what());
    return 1;
  }
}
