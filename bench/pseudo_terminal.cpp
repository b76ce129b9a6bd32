// posix_openpt, grantpt and unlockpt give the pair; reading the controller side ends with EIO
// once the terminal side is closed, which is how the drain thread learns to stop.
#include "bench/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace movrel::bench {

PseudoTerminal::PseudoTerminal(int columns) {
  controller_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller_fd_ < 0 || grantpt(controller_fd_) != 0 || unlockpt(controller_fd_) != 0) {
    if (controller_fd_ >= 0) close(controller_fd_);
    throw std::runtime_error("no pseudo-terminal available");
  }
  const char* name = ptsname(controller_fd_);
  terminal_fd_ = name ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (terminal_fd_ < 0) {
    close(controller_fd_);
    throw std::runtime_error(std::string("cannot open ") + (name ? name : "the pseudo-terminal"));
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 24;
  ioctl(terminal_fd_, TIOCSWINSZ, &size);
  drain_ = std::thread([this] { Drain(); });
}

void PseudoTerminal::Close() {
  if (terminal_fd_ < 0) return;
  close(terminal_fd_);
  terminal_fd_ = -1;
  drain_.join();
  close(controller_fd_);
  controller_fd_ = -1;
}

void PseudoTerminal::Drain() {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(controller_fd_, buffer, sizeof buffer);
    if (got <= 0) return;
    bytes_drawn_ += got;
  }
}

}  // namespace movrel::bench
