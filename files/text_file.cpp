// stdio with large buffers: the stages read and write every file strictly in order, so one
// pass with big blocks is all the speed there is to have.
#include "files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "files/trusted_path.h"

namespace movrel {
namespace {

constexpr size_t kWriteBufferSize = size_t{1} << 20;

// Opens without blocking, so that a FIFO without a writer is refused rather than waited on, and
// checks what was opened, not what the name pointed to a moment before. Links are followed only
// where they are the running user's or root's; the file they lead to is opened by its own name,
// and never through a link put there since.
int OpenRegularFile(const std::filesystem::path& path, const std::string& name) {
  const std::filesystem::path real = FollowTrustedLinks(path, ErrorKind::kFileRead, name);
  int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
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

bool BeginsWithGzipSignature(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

}  // namespace

// zlib's inflate over the bytes BlockReader reads raw. The signature is only known once the
// first block has been read, so the decompression takes over that block instead of reopening
// the file: a file being rotated is read exactly once.
class BlockReader::Inflater {
 public:
  explicit Inflater(const std::string& name) : name_(name) {
    // 16 + MAX_WBITS: the gzip wrapper, not zlib's own.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) Fail("cannot start the decompression");
  }
  Inflater(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }

  // Takes `input` as the next compressed bytes; the previous ones must all be used.
  void Feed(std::string_view input) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
  }
  bool NeedsInput() const { return stream_.avail_in == 0; }
  // The bytes fed but not yet used.
  std::string_view Unused() const {
    return {reinterpret_cast<const char*>(stream_.next_in), stream_.avail_in};
  }
  // Between two members, or before the first: the data may end here.
  bool AtMemberEnd() const { return at_member_end_; }

  // Decompresses what it can into `out`; returns the number of bytes written there.
  size_t Inflate(std::string& out) {
    if (at_member_end_ && stream_.avail_in > 0) {
      inflateReset(&stream_);  // the next member of a concatenated file
      at_member_end_ = false;
    }
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&stream_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      at_member_end_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Fail(stream_.msg ? stream_.msg : "damaged gzip data");
    }
    return out.size() - stream_.avail_out;
  }

  [[noreturn]] void Fail(const std::string& cause) const {
    throw Error(ErrorKind::kFileRead, name_, "cannot read: " + cause);
  }

 private:
  std::string name_;
  z_stream stream_{};
  bool at_member_end_ = true;
};

void RequireRegularFile(const std::filesystem::path& path, const std::string& name) {
  ::close(OpenRegularFile(path, name.empty() ? path.filename().string() : name));
}

OpenedFile::OpenedFile(const std::filesystem::path& path, std::string name)
    : fd_(OpenRegularFile(path, name)), name_(std::move(name)) {}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t OpenedFile::Size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0)
    throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
  return status.st_size;
}

bool OpenedFile::ReadAt(int64_t offset, size_t count, std::string& buffer) const {
  buffer.resize(count);
  size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd_, buffer.data() + done, count - done,
                          static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
    if (got == 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

BlockReader::BlockReader(const std::filesystem::path& path, std::string name)
    : name_(name.empty() ? path.filename().string() : std::move(name)),
      buffer_(kReadBlockSize, '\0') {
  Attach(OpenRegularFile(path, name_));
}

// A descriptor of its own, as the stdio stream closes what it reads. It shares the position with
// the file's own, which is why every reading starts by going back to the start.
BlockReader::BlockReader(const OpenedFile& file, std::optional<uint64_t> expected_bytes)
    : name_(file.name()), buffer_(kReadBlockSize, '\0'), expected_(expected_bytes) {
  int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw FileError(ErrorKind::kFileRead, name_, "cannot open", errno);
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    int saved = errno;
    ::close(fd);
    throw FileError(ErrorKind::kFileRead, name_, "cannot read", saved);
  }
  Attach(fd);
}

void BlockReader::Attach(int fd) {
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

bool BlockReader::Seek(uint64_t offset) {
  assert(!started_);
  char head[2];
  const ssize_t got = ::pread(::fileno(file_), head, sizeof head, 0);
  if (got < 0) throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
  if (BeginsWithGzipSignature(std::string_view(head, static_cast<size_t>(got)))) return false;
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
  }
  started_ = true;
  given_ = offset;
  return true;
}

size_t BlockReader::ReadRaw(char* data, size_t size) {
  size_t got = std::fread(data, 1, size, file_);
  if (got == 0 && std::ferror(file_))
    throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
  return got;
}

bool BlockReader::Next(std::string_view& block) {
  if (expected_ && given_ == *expected_) return false;
  if (!NextOfFile(block)) {
    if (expected_) throw Error(ErrorKind::kFileRead, name_, "changed while it was read");
    return false;
  }
  if (expected_) block = block.substr(0, std::min<uint64_t>(block.size(), *expected_ - given_));
  given_ += block.size();
  return true;
}

bool BlockReader::NextOfFile(std::string_view& block) {
  if (!inflater_) {
    size_t got = ReadRaw(buffer_.data(), buffer_.size());
    block = std::string_view(buffer_.data(), got);
    const bool first = !started_;
    started_ = true;
    if (!first || !BeginsWithGzipSignature(block)) return got > 0;
    // The first block of a gzip file: from here on, raw bytes go to their own buffer.
    inflater_ = std::make_unique<Inflater>(name_);
    compressed_.assign(block);
    inflater_->Feed(compressed_);
  }
  if (gzip_ended_) return false;
  for (;;) {
    if (inflater_->AtMemberEnd()) {
      if (!AnotherMemberFollows()) {
        gzip_ended_ = true;
        return false;
      }
    } else if (inflater_->NeedsInput()) {
      compressed_.resize(kReadBlockSize);
      size_t got = ReadRaw(compressed_.data(), compressed_.size());
      if (got == 0) inflater_->Fail("the gzip data ends too early");
      inflater_->Feed(std::string_view(compressed_.data(), got));
    }
    size_t made = inflater_->Inflate(buffer_);
    if (made > 0) {
      block = std::string_view(buffer_.data(), made);
      return true;
    }
  }
}

// Past a member's end the file either ends, goes on with the next member's signature, or holds
// bytes that are not gzip data. Those are passed over as gzip -d passes them: zero bytes (the
// padding of a tape or a block device) silently, anything else noted as trailing garbage.
bool BlockReader::AnotherMemberFollows() {
  std::string_view rest = inflater_->Unused();
  while (rest.size() < 2) {
    // The signature may straddle two blocks: the byte read stays before the next ones.
    const std::string kept(rest);
    compressed_.resize(kReadBlockSize);
    kept.copy(compressed_.data(), kept.size());
    const size_t got = ReadRaw(compressed_.data() + kept.size(), compressed_.size() - kept.size());
    rest = std::string_view(compressed_.data(), kept.size() + got);
    inflater_->Feed(rest);
    if (got == 0) break;
  }
  if (rest.empty()) return false;
  if (BeginsWithGzipSignature(rest)) return true;
  for (;;) {
    if (rest.find_first_not_of('\0') != std::string_view::npos) {
      trailing_garbage_ = true;
      return false;
    }
    compressed_.resize(kReadBlockSize);
    const size_t got = ReadRaw(compressed_.data(), compressed_.size());
    if (got == 0) return false;
    rest = std::string_view(compressed_.data(), got);
  }
}

LineReader::LineReader(const std::filesystem::path& path) : blocks_(path) {}

bool LineReader::StartAfter(uint64_t bytes, int64_t lines) {
  assert(bytes > 0 && line_number_ == 0 && pending_.empty());
  // From the line end's last byte, which tells whether a LF may still belong to it.
  if (!blocks_.Seek(bytes - 1)) return false;
  std::string_view block;
  if (!blocks_.Next(block)) throw Error(ErrorKind::kFileRead, blocks_.name(), "became shorter");
  assert(block.front() == '\r' || block.front() == '\n');
  pending_.assign(block.substr(1));
  if (block.front() == '\r') {
    if (pending_.empty()) {
      skip_lf_ = true;
    } else if (pending_.front() == '\n') {
      start_ = 1;
    }
  }
  scanned_ = start_;
  line_number_ = lines;
  return true;
}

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

bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t done = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(done));
    offset += done;
  }
  return true;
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
  if (ec)
    throw FileError(ErrorKind::kFileWrite, path.filename().string(), "cannot delete", ec.value());
}

}  // namespace movrel
