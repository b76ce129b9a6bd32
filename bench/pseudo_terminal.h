// A pseudo-terminal for measuring the command line's progress display as a user at a terminal
// would see it drawn: the program side is a real terminal, and a thread reads and discards
// whatever is drawn on it, so the display never blocks on a full buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace movrel::bench {

class PseudoTerminal {
 public:
  // Opens a pseudo-terminal pair, `columns` wide, and starts draining it. Throws
  // std::runtime_error when the system has none to give.
  explicit PseudoTerminal(int columns);
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { Close(); }

  // Closes both sides once everything drawn has been read.
  void Close();

  // The program side: a descriptor for which isatty() is true.
  int terminal_fd() const { return terminal_fd_; }
  // Bytes read off the terminal so far.
  int64_t bytes_drawn() const { return bytes_drawn_.load(); }

 private:
  void Drain();

  int controller_fd_ = -1;
  int terminal_fd_ = -1;
  std::atomic<int64_t> bytes_drawn_{0};
  std::thread drain_;
};

}  // namespace movrel::bench
