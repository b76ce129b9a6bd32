// Starts dnsmasq as a child process in the foreground, so its PID is the child's and stopping
// it is a kill and a wait. The port is chosen free just before the start; when another test
// takes it in between, dnsmasq fails to bind and the start is tried again on another port.
#include "testing/dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace movrel {
namespace {

constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";

// A port that is free for both UDP and TCP on the loopback address `host` at this moment.
int FreePort(in_addr_t host = INADDR_LOOPBACK) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    socklen_t length = sizeof address;
    if (bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(udp);
      continue;
    }
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    bool tcp_free = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(tcp);
    close(udp);
    if (tcp_free) return ntohs(address.sin_port);
  }
  throw std::runtime_error("no free port on the loopback");
}

// No test server listens on 127.0.0.2: a free port there stays free, where one on 127.0.0.1
// could be taken by a server that a test running beside this one starts.
constexpr in_addr_t kUnusedLoopback = 0x7F000002;

std::vector<std::string> ServerArguments(const std::filesystem::path& dir, int port,
                                         const DnsRecords& records) {
  std::vector<std::string> args = {kDnsmasq,
                                   "--keep-in-foreground",
                                   "--conf-file=/dev/null",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--addn-hosts=" + (dir / "hosts").string(),
                                   "--port=" + std::to_string(port),
                                   "--listen-address=127.0.0.1",
                                   "--bind-interfaces",
                                   "--local=/100.51.198.in-addr.arpa/",
                                   "--local=/8.b.d.0.1.0.0.2.ip6.arpa/",
                                   "--local=/example/",
                                   "--pid-file=" + (dir / "dnsmasq.pid").string(),
                                   "--log-queries",
                                   "--log-facility=" + (dir / "dnsmasq.log").string(),
                                   "--user=root"};
  for (const auto& [name, target] : records.ptr_records) {
    args.push_back("--dns-rr=" + name + ",12," + WireNameHex(target));
  }
  for (const DnsRecords::Raw& raw : records.raw_records) {
    args.push_back("--dns-rr=" + raw.name + "," + std::to_string(raw.type) + "," + raw.hex);
  }
  return args;
}

pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& output) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE* out = std::freopen(output.c_str(), "w", stdout);
    if (out) dup2(fileno(out), STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

bool Contains(const std::filesystem::path& file, std::string_view text) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  return ReadFile(file).find(text) != std::string::npos;
}

// The reverse name of a.b.c.d is d.c.b.a.in-addr.arpa; of an IPv6 address, its 32 hex digits
// in reverse order, each followed by a dot, then ip6.arpa.
std::string ReverseName(std::string_view ip) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, std::string(ip).c_str(), bytes) == 1) {
    std::string name;
    for (int i = 31; i >= 0; --i) {
      int nibble = i % 2 ? bytes[i / 2] & 15 : bytes[i / 2] >> 4;
      name += "0123456789abcdef"[nibble];
      name += '.';
    }
    return name + "ip6.arpa";
  }
  std::vector<std::string> parts;
  std::istringstream split{std::string(ip)};
  for (std::string part; std::getline(split, part, '.');) parts.insert(parts.begin(), part);
  std::string name;
  for (const std::string& part : parts) name += part + ".";
  return name + "in-addr.arpa";
}

}  // namespace

DnsServer::DnsServer(DnsRecords records) : records_(std::move(records)) {
  if (access(kDnsmasq, X_OK) != 0) throw std::runtime_error("dnsmasq is not installed");
  std::string hosts;
  for (const std::string& line : records_.hosts) hosts += line + "\n";
  WriteFile(dir_ / "hosts", hosts);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (TryStart(FreePort())) return;
  }
  throw std::runtime_error("dnsmasq did not start: " + ReadFile(dir_ / "dnsmasq.out"));
}

DnsServer::~DnsServer() { Stop(); }

bool DnsServer::TryStart(int port) {
  std::filesystem::remove(dir_ / "dnsmasq.log");
  pid_ = Spawn(ServerArguments(dir_.path(), port, records_), dir_ / "dnsmasq.out");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;  // most likely the port was taken meanwhile
    }
    if (Contains(dir_ / "dnsmasq.log", "started, version")) {
      address_ = "127.0.0.1:" + std::to_string(port);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void DnsServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::vector<std::string> DnsServer::QueryLogLines() const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(dir_ / "dnsmasq.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.find(": query[PTR] ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

int DnsServer::PtrQueries(std::string_view ip) const {
  std::string wanted = "query[PTR] " + ReverseName(ip) + " from ";
  int count = 0;
  for (const std::string& line : QueryLogLines()) count += line.find(wanted) != std::string::npos;
  return count;
}

int DnsServer::AllPtrQueries() const { return static_cast<int>(QueryLogLines().size()); }

std::string DeadServerAddress() { return "127.0.0.2:" + std::to_string(FreePort(kUnusedLoopback)); }

std::string WireNameHex(std::string_view name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  auto add_byte = [&hex](unsigned char byte) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  };
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    add_byte(static_cast<unsigned char>(dot - start));
    for (size_t i = start; i < dot; ++i) add_byte(static_cast<unsigned char>(name[i]));
    start = dot + 1;
  }
  add_byte(0);
  return hex;
}

}  // namespace movrel
