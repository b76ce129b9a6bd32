// The slow responder: one thread, one UDP socket, poll. Every query gets its reply queued with
// the time it is due; as the delay is fixed, the queue is in order of due time. Anything that is
// not a PTR query of an in-addr.arpa or ip6.arpa name, or an A or AAAA query of a name it gives
// for one, gets NXDOMAIN.
#include "bench/names/resolve_bench_responder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace movrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Reply {
  Clock::time_point due;
  sockaddr_in to;
  std::string bytes;
};

struct Question {
  std::vector<std::string> labels;
  int type = 0;
  size_t end = 0;  // offset just past the question
};

std::optional<Question> ReadQuestion(std::string_view query) {
  if (query.size() < 12 || query[4] != 0 || query[5] != 1) return std::nullopt;
  Question question;
  size_t pos = 12;
  while (pos < query.size() && query[pos] != 0) {
    size_t length = static_cast<unsigned char>(query[pos]);
    if (length > 63 || pos + 1 + length >= query.size()) return std::nullopt;
    question.labels.emplace_back(query.substr(pos + 1, length));
    pos += 1 + length;
  }
  if (pos + 5 > query.size()) return std::nullopt;
  question.type =
      static_cast<unsigned char>(query[pos + 1]) << 8 | static_cast<unsigned char>(query[pos + 2]);
  question.end = pos + 5;
  return question;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

bool IsIpv4ReverseName(const std::vector<std::string>& labels) {
  return labels.size() == 6 && Lower(labels[4]) == "in-addr" && Lower(labels[5]) == "arpa";
}

bool IsIpv6ReverseName(const std::vector<std::string>& labels) {
  return labels.size() == 34 && Lower(labels[32]) == "ip6" && Lower(labels[33]) == "arpa";
}

// The name the responder gives for a reverse name; empty for any other name.
std::string TargetName(const std::vector<std::string>& l) {
  if (IsIpv4ReverseName(l)) {
    return "host-" + l[3] + "-" + l[2] + "-" + l[1] + "-" + l[0] + ".bench.example";
  }
  if (!IsIpv6ReverseName(l)) return "";
  std::string digits;
  for (int i = 31; i >= 0; --i) digits += l[i];
  return "host-" + digits + ".bench.example";
}

std::string WireName(const std::string& dotted) {
  std::string wire;
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = std::min(dotted.find('.', start), dotted.size());
    wire += static_cast<char>(dot - start);
    wire += dotted.substr(start, dot - start);
    start = dot + 1;
  }
  return wire + '\0';
}

void AppendShort(std::string& out, int value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xff);
}

// The address of a name the responder gives, as the data of an A (type 1) or AAAA (type 28)
// record; empty for any other name or type.
std::string AddressData(const std::vector<std::string>& l, int type) {
  if (l.size() != 3 || Lower(l[1]) != "bench" || Lower(l[2]) != "example") return "";
  if (l[0].rfind("host-", 0) != 0) return "";
  std::string_view rest = std::string_view(l[0]).substr(5);
  std::string data;
  if (type == 1) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      size_t dash = std::min(rest.find('-', start), rest.size());
      data += static_cast<char>(std::atoi(std::string(rest.substr(start, dash - start)).c_str()));
      start = dash + 1;
    }
  } else if (type == 28 && rest.size() == 32) {
    for (size_t i = 0; i < 32; i += 2) {
      data += static_cast<char>(std::stoi(std::string(rest.substr(i, 2)), nullptr, 16));
    }
  }
  return data;
}

std::string Answer(std::string_view query, const Question& question) {
  std::string name = question.type == 12 ? TargetName(question.labels) : "";
  const std::string address = AddressData(question.labels, question.type);
  if (!address.empty()) name = address;
  bool named = !name.empty();
  std::string reply(query.substr(0, 2));                 // the query's id
  reply += static_cast<char>(0x84 | (query[2] & 0x01));  // response, authoritative, RD as asked
  reply += static_cast<char>(named ? 0x80 : 0x83);       // recursion available; NXDOMAIN
  AppendShort(reply, 1);
  AppendShort(reply, named ? 1 : 0);
  AppendShort(reply, 0);
  AppendShort(reply, 0);
  reply += query.substr(12, question.end - 12);
  if (!named) return reply;
  std::string target = address.empty() ? WireName(name) : address;
  reply += "\xc0\x0c";  // the name of the question
  AppendShort(reply, address.empty() ? 12 : question.type);
  AppendShort(reply, 1);
  reply += std::string("\0\0\x0e\x10", 4);  // one hour
  AppendShort(reply, static_cast<int>(target.size()));
  return reply + target;
}

}  // namespace

SlowDnsResponder::SlowDnsResponder(ResponderLimits limits) : limits_(limits) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

SlowDnsResponder::~SlowDnsResponder() {
  stop_ = true;
  thread_.join();
  close(socket_);
}

std::string SlowDnsResponder::address() const { return "127.0.0.1:" + std::to_string(port_); }

void SlowDnsResponder::Serve() {
  const Clock::time_point end = Clock::now() + limits_.max_lifetime;
  std::deque<Reply> pending;
  char buffer[1500];
  while (!stop_ && Clock::now() < end) {
    while (!pending.empty() && pending.front().due <= Clock::now()) {
      const Reply& reply = pending.front();
      sendto(socket_, reply.bytes.data(), reply.bytes.size(), 0,
             reinterpret_cast<const sockaddr*>(&reply.to), sizeof reply.to);
      pending.pop_front();
    }
    bool open = queries_ < limits_.max_queries;
    if (!open && pending.empty()) return;
    auto wait = pending.empty() ? std::chrono::milliseconds(20)
                                : std::chrono::duration_cast<std::chrono::milliseconds>(
                                      pending.front().due - Clock::now());
    pollfd entry{socket_, static_cast<short>(open ? POLLIN : 0), 0};
    poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 20)));
    if (!(entry.revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t size = recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT,
                            reinterpret_cast<sockaddr*>(&from), &from_length);
    if (size <= 0) continue;
    ++queries_;
    std::string_view query(buffer, static_cast<size_t>(size));
    if (std::optional<Question> question = ReadQuestion(query)) {
      pending.push_back({Clock::now() + limits_.delay, from, Answer(query, *question)});
    }
  }
}

}  // namespace movrel::bench
