// The one way the program replaces a file that others may rely on (the page, the CSV file).
#include "files/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/error.h"
#include "files/descriptor.h"
#include "files/text_file.h"
#include "files/trusted_path.h"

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

// Whether a new file can be made in `directory`, as the running user.
bool MayCreateIn(const std::filesystem::path& directory, int& cause) {
  const std::filesystem::path shown = directory.empty() ? "." : directory;
  if (::faccessat(AT_FDCWD, shown.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  cause = errno;
  return false;
}

}  // namespace

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

FileReplacement::FileReplacement(const std::filesystem::path& path, std::string_view suffix,
                                 std::string shown_name, InPlace in_place)
    : target_(FollowTrustedLinks(path, ErrorKind::kFileWrite, shown_name)),
      shown_name_(std::move(shown_name)),
      target_name_(target_ == path ? shown_name_ : target_.string()) {
  struct stat st {};
  const bool exists = TargetStatus(target_, shown_name_, st);
  int cause = 0;
  const bool may_create = MayCreateIn(target_.parent_path(), cause);
  if (exists && in_place == InPlace::kWhereNeeded && (st.st_nlink > 1 || !may_create)) {
    in_place_ = true;
    fresh_ = path;
  } else {
    // A link to a page that is yet to be made, in a directory where it cannot be: the failure
    // names that page rather than the file beside it that could not be made.
    if (!exists && !may_create && target_ != path) {
      throw FileError(ErrorKind::kFileWrite, target_name_, "cannot create", cause);
    }
    fresh_ = target_;
  }
  fresh_ += suffix;
}

FileReplacement::~FileReplacement() {
  std::error_code ignored;
  if (!committed_ && std::filesystem::is_regular_file(fresh_, ignored)) {
    std::filesystem::remove(fresh_, ignored);
  }
}

// Once the whole new content is in the program's directory, it is written over the target's
// and the file is cut to its length. A reader may meanwhile see a mix of the old content and the
// new one, and a failure of the disk in the middle, or a kill, leaves such a mix until the next
// run: the price of keeping the file itself, with its other names or in a directory where no
// file can be made. What can be avoided is avoided: the part beyond the old content's end is
// written first, so a full disk or a limit on the file's size fails before any old byte is
// overwritten (and the file is cut back to its old length); the rest then goes over blocks the
// file holds already.
void FileReplacement::RewriteInPlace() {
  const Descriptor in(::open(fresh_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) {
    throw FileError(ErrorKind::kFileWrite, shown_name_,
                    "cannot open its new content " + fresh_.filename().string(), errno);
  }
  // Without blocking on a FIFO put there since; what is opened is checked, not the name.
  const Descriptor out(::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (out.get() < 0) throw FileError(ErrorKind::kFileWrite, target_name_, "cannot write", errno);
  struct stat fresh {};
  struct stat target {};
  if (::fstat(in.get(), &fresh) != 0 || ::fstat(out.get(), &target) != 0) {
    throw FileError(ErrorKind::kFileWrite, target_name_, "cannot write", errno);
  }
  if (!S_ISREG(target.st_mode)) {
    throw Error(ErrorKind::kFileWrite, target_name_, "not a regular file; it is left as it is");
  }
  std::string buffer(size_t{1} << 20, '\0');
  const auto copy = [&](off_t from, off_t to) {
    for (off_t offset = from; offset < to;) {
      const size_t want =
          static_cast<size_t>(std::min<off_t>(to - offset, static_cast<off_t>(buffer.size())));
      const ssize_t got = ::pread(in.get(), buffer.data(), want, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        throw FileError(ErrorKind::kFileWrite, shown_name_,
                        "cannot read its new content " + fresh_.filename().string(),
                        got < 0 ? errno : EIO);
      }
      if (!WriteAllAt(out.get(), std::string_view(buffer.data(), static_cast<size_t>(got)),
                      offset)) {
        throw FileError(ErrorKind::kFileWrite, target_name_, "cannot write", errno);
      }
      offset += got;
    }
  };
  const off_t size = fresh.st_size;
  const off_t kept = std::min(size, target.st_size);
  try {
    copy(kept, size);
  } catch (const Error&) {
    (void)::ftruncate(out.get(), target.st_size);  // the old content alone again
    throw;
  }
  copy(0, kept);
  if (::ftruncate(out.get(), size) != 0 || ::fsync(out.get()) != 0) {
    throw FileError(ErrorKind::kFileWrite, target_name_, "cannot write", errno);
  }
}

void FileReplacement::Commit(Way way) {
  if (in_place_) {
    RewriteInPlace();
    committed_ = true;
    ::unlink(fresh_.c_str());
    return;
  }
  {
    const Descriptor fresh(::open(fresh_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fresh.get() < 0) {
      throw FileError(ErrorKind::kFileWrite, shown_name_,
                      "cannot open its new content " + fresh_.filename().string(), errno);
    }
    struct stat st {};
    if (TargetStatus(target_, shown_name_, st)) KeepOwnerAndMode(fresh.get(), st);
  }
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
