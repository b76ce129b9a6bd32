// stdio with large buffers: the stages read and write every file strictly in order, so one
// pass with big blocks is all the speed there is to have.
#include "base/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace movrel {
namespace {

constexpr size_t kWriteBufferSize = size_t{1} << 20;

// Opens without blocking, so that a FIFO without a writer is refused rather than waited on, and
// checks what was opened, not what the name pointed to a moment before.
int OpenRegularFile(const std::filesystem::path& path, const std::string& name) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError(ErrorKind::kFileRead, name, "cannot open", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int saved = errno;
    ::close(fd);
    throw FileError(ErrorKind::kFileRead, name, "cannot open", saved);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorKind::kFileRead, name, "not a regular file; it is not read");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void RequireRegularFile(const std::filesystem::path& path) {
  ::close(OpenRegularFile(path, path.filename().string()));
}

BlockReader::BlockReader(const std::filesystem::path& path)
    : name_(path.filename().string()), buffer_(kReadBlockSize, '\0') {
  int fd = OpenRegularFile(path, name_);
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) {
    int saved = errno;
    ::close(fd);
    throw FileError(ErrorKind::kFileRead, name_, "cannot open", saved);
  }
}

BlockReader::~BlockReader() {
  if (file_) std::fclose(file_);
}

bool BlockReader::Next(std::string_view& block) {
  size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (got == 0 && std::ferror(file_))
    throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
  block = std::string_view(buffer_.data(), got);
  return got > 0;
}

LineReader::LineReader(const std::filesystem::path& path) : blocks_(path) {}

bool LineReader::Refill() {
  std::string_view block;
  if (!blocks_.Next(block)) return false;
  pending_.erase(0, start_);
  scanned_ = std::max(scanned_, start_) - start_;
  start_ = 0;
  // The line before ended with the block's last byte, a CR: a LF opening this block is its end.
  if (skip_lf_ && pending_.empty() && block.front() == '\n') block.remove_prefix(1);
  skip_lf_ = false;
  pending_.append(block);
  return true;
}

bool LineReader::TakeLine(size_t end, std::string_view& line) {
  if (end - start_ > kMaxLineBytes) too_long_ = true;  // whole in the buffer, yet too long
  line = too_long_ ? std::string_view() : std::string_view(pending_).substr(start_, end - start_);
  start_ = std::min(end + 1, pending_.size());
  if (start_ < pending_.size() && pending_[start_] == '\n') {
    ++start_;
  } else if (end + 1 == pending_.size()) {
    skip_lf_ = true;  // the CR was the last byte read; its LF may open the next block
  }
  scanned_ = start_;
  ++line_number_;
  return true;
}

bool LineReader::Next(std::string_view& line) {
  too_long_ = false;
  for (;;) {
    size_t cr = pending_.find('\r', std::max(start_, scanned_));
    if (cr != std::string::npos) return TakeLine(cr, line);
    scanned_ = pending_.size();
    if (pending_.size() - start_ > kMaxLineBytes) {
      // Read on to the line's end, keeping none of it.
      too_long_ = true;
      start_ = pending_.size();
    }
    if (!Refill()) {
      if (start_ >= pending_.size() && !too_long_) return false;
      return TakeLine(pending_.size(), line);
    }
  }
}

int64_t CountLines(const std::filesystem::path& path) {
  LineReader reader(path);
  std::string_view line;
  while (reader.Next(line)) {
  }
  return reader.line_number();
}

FileWriter::FileWriter(const std::filesystem::path& path) : name_(path.filename().string()) {
  // Whatever is there is a left-over of this program's own; a link planted under the name must
  // not lead the write elsewhere. A directory stays and makes the creation fail.
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) Fail("cannot create");
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    Fail("cannot create");
  }
  std::setvbuf(file_, nullptr, _IOFBF, kWriteBufferSize);
}

FileWriter::~FileWriter() {
  if (file_) std::fclose(file_);
}

void FileWriter::Fail(const char* action) {
  int saved = errno;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  throw FileError(ErrorKind::kFileWrite, name_, action, saved);
}

void FileWriter::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail("cannot write");
}

void FileWriter::Close() {
  FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    int saved = errno;
    throw FileError(ErrorKind::kFileWrite, name_, "cannot write", saved);
  }
}

void FileWriter::SyncAndClose() {
  if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) Fail("cannot write");
  Close();
}

void DeleteFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) {
    throw Error(ErrorKind::kFileWrite, path.filename().string(), "cannot delete: " + ec.message());
  }
}

}  // namespace movrel
