#include "files/renewed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace movrel {
namespace {

constexpr size_t kChunk = size_t{1} << 18;

}  // namespace

RenewedFile::RenewedFile(const std::filesystem::path& path, std::string shown_name)
    : replacement_(path, ".tmp", std::move(shown_name)) {
  try {
    old_.emplace(replacement_.target(), replacement_.target_name());
  } catch (const Error&) {
    // None there, or none that can be read: the file is written whole.
    StartReplacing();
    return;
  }
  struct stat st {};
  if (::fstat(old_->descriptor(), &st) != 0) Fail("cannot read", errno);
  old_size_ = st.st_size;
  // A file with other names is replaced, so that they keep the old content.
  may_append_ = st.st_nlink == 1;
}

RenewedFile::~RenewedFile() {
  if (mode_ == Mode::kAppending && !committed_) {
    (void)::ftruncate(append_->get(), old_size_);  // the old content alone again
  }
}

void RenewedFile::Fail(const char* action, int cause) {
  throw FileError(ErrorKind::kFileWrite, replacement_.target_name(), action, cause);
}

void RenewedFile::Write(std::string_view bytes) {
  while (mode_ == Mode::kComparing && !bytes.empty()) {
    if (agreed_ == old_size_) {
      if (may_append_) {
        StartAppending();
      } else {
        StartReplacing();
      }
      break;
    }
    const off_t held_end = old_bytes_at_ + static_cast<off_t>(old_bytes_.size());
    if (agreed_ >= held_end) {
      old_bytes_at_ = agreed_;
      // No further than the length it had: bytes someone adds meanwhile are not compared.
      const off_t want = std::min(old_size_ - agreed_, static_cast<off_t>(kChunk));
      if (!old_->ReadAt(agreed_, static_cast<size_t>(want), old_bytes_)) {
        // Shorter than it was: it is written whole.
        old_size_ = agreed_;
        may_append_ = false;
        old_bytes_.clear();
      }
      continue;
    }
    const std::string_view held =
        std::string_view(old_bytes_).substr(static_cast<size_t>(agreed_ - old_bytes_at_));
    const size_t n = std::min(held.size(), bytes.size());
    const size_t same =
        std::memcmp(bytes.data(), held.data(), n) == 0
            ? n
            : static_cast<size_t>(std::mismatch(bytes.begin(),
                                                bytes.begin() + static_cast<ptrdiff_t>(n),
                                                held.begin())
                                      .first -
                                  bytes.begin());
    agreed_ += static_cast<off_t>(same);
    bytes.remove_prefix(same);
    if (same < n) StartReplacing();
  }
  switch (mode_) {
    case Mode::kComparing:
      break;
    case Mode::kAppending:
      Append(bytes);
      break;
    case Mode::kReplacing:
      fresh_->Write(bytes);
      break;
  }
}

// The same file, opened again for writing: it must still be the one compared, as long as then.
void RenewedFile::StartAppending() {
  append_.emplace(
      ::open(replacement_.target().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat read {};
  struct stat written {};
  if (append_->get() < 0 || ::fstat(old_->descriptor(), &read) != 0 ||
      ::fstat(append_->get(), &written) != 0 || read.st_dev != written.st_dev ||
      read.st_ino != written.st_ino || written.st_size != old_size_) {
    append_.reset();
    StartReplacing();
    return;
  }
  mode_ = Mode::kAppending;
  appended_to_ = old_size_;
  pending_.reserve(kChunk);
}

// A new file with what agreed so far, copied from the old one.
void RenewedFile::StartReplacing() {
  mode_ = Mode::kReplacing;
  fresh_.emplace(replacement_.fresh());
  std::string buffer;
  for (off_t at = 0; at < agreed_;) {
    const off_t want = std::min(agreed_ - at, static_cast<off_t>(kChunk));
    if (!old_->ReadAt(at, static_cast<size_t>(want), buffer)) Fail("cannot read", EIO);
    fresh_->Write(buffer);
    at += want;
  }
  old_bytes_.clear();
  old_bytes_.shrink_to_fit();
}

void RenewedFile::Append(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kChunk) FlushAppended();
}

void RenewedFile::FlushAppended() {
  if (!WriteAllAt(append_->get(), pending_, appended_to_)) Fail("cannot write", errno);
  appended_to_ += static_cast<off_t>(pending_.size());
  pending_.clear();
}

void RenewedFile::Commit() {
  // Fewer bytes than the old file holds: what agreed goes into a new file.
  if (mode_ == Mode::kComparing && agreed_ < old_size_) StartReplacing();
  switch (mode_) {
    case Mode::kComparing:
      outcome_ = Outcome::kUnchanged;
      break;
    case Mode::kAppending:
      FlushAppended();
      outcome_ = Outcome::kAppended;
      break;
    case Mode::kReplacing:
      fresh_->Close();
      // Made anew from its input on every run: it needs no write-out at the rename.
      replacement_.Commit(FileReplacement::Way::kExchange);
      outcome_ = Outcome::kReplaced;
      break;
  }
  committed_ = true;
}

}  // namespace movrel
