// The one way the program replaces a file that others may rely on (the page, the CSV file).
#include "base/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/error.h"

namespace movrel {
namespace {

// The target's status; false when there is no target yet (a new file, or a dangling link).
bool TargetStatus(const std::filesystem::path& target, const std::string& shown_name,
                  struct stat& st) {
  if (::stat(target.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    throw Error(ErrorKind::kFileWrite, shown_name, "not a regular file; it is left as it is");
  }
  return true;
}

// The owner only where the process may give it (as root); the group also where the owner is a
// member of it. Either failure leaves the new file as the process created it, which is all a
// user could have done by hand.
void KeepOwnerAndMode(int fd, const struct stat& target) {
  struct stat fresh {};
  if (::fstat(fd, &fresh) != 0) return;
  if (fresh.st_uid != target.st_uid || fresh.st_gid != target.st_gid) {
    if (::fchown(fd, target.st_uid, target.st_gid) != 0) (void)::fchown(fd, -1, target.st_gid);
  }
  // After the owner: a change of owner clears the set-id bits.
  (void)::fchmod(fd, target.st_mode & 07777);
}

}  // namespace

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

FileReplacement::FileReplacement(const std::filesystem::path& path, std::string_view suffix,
                                 std::string shown_name)
    : target_(LinkTarget(path)), shown_name_(std::move(shown_name)) {
  struct stat st {};
  TargetStatus(target_, shown_name_, st);
  fresh_ = target_;
  fresh_ += suffix;
}

FileReplacement::~FileReplacement() {
  std::error_code ignored;
  if (!committed_ && std::filesystem::is_regular_file(fresh_, ignored)) {
    std::filesystem::remove(fresh_, ignored);
  }
}

void FileReplacement::Commit(Way way) {
  int fd = ::open(fresh_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    throw FileError(ErrorKind::kFileWrite, shown_name_,
                    "cannot open its new content " + fresh_.filename().string(), errno);
  }
  try {
    struct stat st {};
    if (TargetStatus(target_, shown_name_, st)) KeepOwnerAndMode(fd, st);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (way == Way::kExchange &&
      ::renameat2(AT_FDCWD, fresh_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    committed_ = true;
    ::unlink(fresh_.c_str());  // the old file now; a left-over is removed before the next write
    return;
  }
  if (std::rename(fresh_.c_str(), target_.c_str()) != 0) {
    throw FileError(ErrorKind::kFileWrite, shown_name_,
                    "cannot replace it with " + fresh_.filename().string(), errno);
  }
  committed_ = true;
}

}  // namespace movrel
