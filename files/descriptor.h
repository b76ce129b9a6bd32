// A file descriptor that closes with its owner.
#pragma once

#include <unistd.h>

namespace movrel {

// Owns `fd` (negative for none, as a failed open gives it) and closes it when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace movrel
