// A NameResolution for stage tests: answers from a table, counts what it is asked, and needs no
// name server. Only the resolver's and the name cache's own tests talk to a real (local) one.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/name_resolution.h"

namespace movrel {

class FakeNameResolution : public NameResolution {
 public:
  // `names` maps a host as the log writes it to the name that stands for it; any other host
  // stands for itself. Every answer is lowered, as the real resolution's are.
  explicit FakeNameResolution(std::map<std::string, std::string> names)
      : names_(std::move(names)) {}

  void Prepare(const LogHosts& log_hosts, Progress& progress) override;
  std::string ResolveHostName(std::string_view host) override;
  int64_t FailedLookups() const override { return 0; }

  // The hosts Prepare was shown, in order, and the hosts asked one by one.
  const std::vector<std::string>& prepared() const { return prepared_; }
  const std::vector<std::string>& asked() const { return asked_; }
  int prepare_calls() const { return prepare_calls_; }

 private:
  std::map<std::string, std::string> names_;
  std::vector<std::string> prepared_, asked_;
  int prepare_calls_ = 0;
};

}  // namespace movrel
