// The copy is written through a descriptor opened with O_EXCL and O_NOFOLLOW after any old file
// of that name is unlinked, so whatever stood at the name (a link to another file included) is
// never written through.
#include "convert/standard_input.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/stage.h"

namespace movrel {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it; the errno of a failure, or 0.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

void WriteAll(int fd, const char* bytes, size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw FileError(ErrorKind::kFileWrite, name, "cannot write", errno);
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

StandardInputCopy::~StandardInputCopy() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

const std::filesystem::path& StandardInputCopy::Path() {
  if (!copied_) Copy();
  return path_;
}

void StandardInputCopy::Copy() {
  const std::string name = path_.filename().string();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    throw FileError(ErrorKind::kFileWrite, name, "cannot delete", errno);
  }
  Descriptor out(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) throw FileError(ErrorKind::kFileWrite, name, "cannot create", errno);
  copied_ = true;
  static constexpr size_t kBlock = size_t{1} << 16;
  std::string buffer(kBlock, '\0');
  for (;;) {
    const ssize_t got = ::read(input_, buffer.data(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError(ErrorKind::kFileRead, kStandardInputName, "cannot read", errno);
    if (got == 0) break;
    WriteAll(out.get(), buffer.data(), static_cast<size_t>(got), name);
  }
  if (const int error = out.Close(); error != 0) {
    throw FileError(ErrorKind::kFileWrite, name, "cannot write", error);
  }
}

}  // namespace movrel
