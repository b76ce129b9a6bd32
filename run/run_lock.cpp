/*
 * The constructor opens and locks the directory, the destructor unlocks it by closing the
 * descriptor; a throwing constructor runs no destructor, so a refused lock closes it there.
 */
#include "run/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace movrel {

RunLock::RunLock(const std::filesystem::path& directory, Waiting waiting) {
  // open would fail on an empty path.
  const std::filesystem::path shown = directory.empty() ? "." : directory;
  fd_ = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw FileError(ErrorKind::kFileRead, shown.string(), "cannot open", errno);
  const int operation = LOCK_EX | (waiting == Waiting::kFailAtOnce ? LOCK_NB : 0);
  int rc;
  // A signal can interrupt the wait, which is no refusal.
  do {
    rc = ::flock(fd_, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return;
  // close may overwrite errno, which picks the error below.
  const int saved = errno;
  ::close(fd_);
  if (saved == EWOULDBLOCK) {
    throw Error(ErrorKind::kBusy, "", "another run is working in " + shown.string());
  }
  throw FileError(ErrorKind::kLock, shown.string(), "cannot lock the directory for the run", saved);
}

RunLock::~RunLock() { ::close(fd_); }

}  // namespace movrel
