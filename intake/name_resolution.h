// The seam between stage 1 and host name resolution: stage 1 hands every host to
// ResolveHostName while the option is on.
#pragma once

#include <string>
#include <string_view>

namespace movrel {

struct StageContext;

class NameResolution {
 public:
  virtual ~NameResolution() = default;

  // Called once before the conversion pass, with access.tmp complete; may look up the log's
  // addresses ahead of their lines.
  virtual void Prepare(StageContext& context) = 0;
  // The host to write for `host`: its name for an address, and always in lower case.
  virtual std::string ResolveHostName(std::string_view host) = 0;
  // How many addresses could not be looked up in this run because the resolver failed.
  virtual int64_t FailedLookups() const = 0;
};

}  // namespace movrel
