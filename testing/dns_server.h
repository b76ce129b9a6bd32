// A real DNS server for tests: dnsmasq on 127.0.0.1 at a free high port, answering only from
// the records a test gives it, logging every query it gets. Unknown reverse names of
// 198.51.100.0/24 and 2001:db8::/32, and unknown names under "example", get NXDOMAIN; every
// other name is refused, as the server has no upstream. It never asks anyone else.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace movrel {

struct DnsRecords {
  // Lines of a hosts file, "198.51.100.23 host.example" (dnsmasq lowers their case).
  std::vector<std::string> hosts;
  // PTR records: the reverse name ("23.100.51.198.in-addr.arpa", or a nibble name ending in
  // "ip6.arpa") and any target text, served
  // byte for byte with its letter case, dots splitting the labels.
  std::vector<std::pair<std::string, std::string>> ptr_records;
  // Records of any other type: name, type number, data in hex.
  struct Raw {
    std::string name;
    int type;
    std::string hex;
  };
  std::vector<Raw> raw_records;
};

class DnsServer {
 public:
  // Starts dnsmasq and waits until it serves. Throws std::runtime_error when it cannot start.
  explicit DnsServer(DnsRecords records);
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;
  ~DnsServer();

  // "127.0.0.1:PORT", as MOVREL_NAMESERVER takes it.
  const std::string& address() const { return address_; }
  // The number of PTR queries for `ip` (dotted quad or IPv6) the server has received so far.
  int PtrQueries(std::string_view ip) const;
  // The number of PTR queries of any name it has received so far.
  int AllPtrQueries() const;
  // Stops the server (by its PID) and waits for it to end; idempotent.
  void Stop();

 private:
  bool TryStart(int port);
  std::vector<std::string> QueryLogLines() const;

  TempDir dir_;
  DnsRecords records_;
  pid_t pid_ = -1;
  std::string address_;
};

// A loopback "IP:PORT" where no DNS server listens: queries to it are refused at once.
std::string DeadServerAddress();

// The DNS wire form of a dotted name, in hex ("A.b" -> "0141016200").
std::string WireNameHex(std::string_view name);

}  // namespace movrel
