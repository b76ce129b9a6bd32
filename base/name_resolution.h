// The seam between stage 1 and host name resolution: stage 1 hands every host to
// ResolveHostName while the option is on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/progress.h"

namespace movrel {

// Calls its argument with the host of every line that the conversion will ask about, in order,
// leaving out hosts that KnownHostName knows at the time.
using HostVisitor = std::function<void(std::string_view host)>;
using LogHosts = std::function<void(const HostVisitor& visit)>;

class NameResolution {
 public:
  virtual ~NameResolution() = default;

  // Called first, before the log is read, while the option is on: keeps in memory what
  // KnownHostName is to answer from. True when an address that KnownHostName then does not know
  // is one that the cache does not hold, so that the conversion may begin at once and stop at
  // the first host it would have to ask about: Prepare is then called only when it did, with the
  // hosts of the lines from there on.
  virtual bool Preload() { return false; }
  // Called once before the conversion pass while the option is on (after a Preload that gave
  // true, only when a host was to be asked about); may look up the hosts that `log_hosts` names
  // ahead of their lines, showing its progress on the status line.
  virtual void Prepare(const LogHosts& log_hosts, Progress& progress) = 0;
  // The host to write for `host`: its name for an address, and always in lower case.
  virtual std::string ResolveHostName(std::string_view host) = 0;
  // The same answer when it is at hand without asking anything (a host that is no address, an
  // address whose name Prepare kept in memory): true with `name` set; false leaves the host to
  // ResolveHostName. Worker threads may call it during the pass over the log's hosts and after
  // Prepare, while the driving thread goes on calling ResolveHostName.
  virtual bool KnownHostName(std::string_view /*host*/, std::string& /*name*/) const {
    return false;
  }
  // Whether `host` is an address whose name KnownHostName knows; as thread-safe as it.
  virtual bool KnowsAddress(std::string_view /*host*/) const { return false; }
  // Called after the conversion pass: what served its lines may be let go.
  virtual void Finish() {}
  // How many addresses could not be looked up in this run because the resolver failed.
  virtual int64_t FailedLookups() const = 0;
  // Whether the name server stopped answering in this run, so that the rest of its addresses
  // were not asked (they are among FailedLookups).
  virtual bool NameServerSilent() const { return false; }
};

}  // namespace movrel
