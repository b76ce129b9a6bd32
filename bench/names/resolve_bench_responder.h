// A slow DNS server for the resolver benchmark: on 127.0.0.1 only, it answers every PTR query
// after a fixed delay, as a distant server would, giving "host-a-b-c-d.bench.example" for
// d.c.b.a.in-addr.arpa and "host-" and the 32 hex digits in address order for an ip6.arpa name.
// It runs on its own thread and stops by itself after a number of queries or a time limit,
// whichever comes first, so a benchmark that goes wrong leaves nothing running.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace movrel::bench {

struct ResponderLimits {
  std::chrono::milliseconds delay{50};
  int64_t max_queries = 10'000;
  std::chrono::seconds max_lifetime{120};
};

class SlowDnsResponder {
 public:
  // Binds a free UDP port on 127.0.0.1 and starts answering. Throws std::runtime_error when it
  // cannot bind.
  explicit SlowDnsResponder(ResponderLimits limits);
  SlowDnsResponder(const SlowDnsResponder&) = delete;
  SlowDnsResponder& operator=(const SlowDnsResponder&) = delete;
  // Stops answering and joins the thread.
  ~SlowDnsResponder();

  // "127.0.0.1:PORT".
  std::string address() const;
  int64_t queries() const { return queries_; }

 private:
  void Serve();

  ResponderLimits limits_;
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> queries_{0};
  std::thread thread_;
};

}  // namespace movrel::bench
