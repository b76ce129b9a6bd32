// stdio with large buffers: the stages read and write every file strictly in order, so one
// pass with big blocks is all the speed there is to have.
#include "base/text_file.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace movrel {
namespace {

constexpr size_t kBlockSize = 1 << 20;

bool BeginsWithGzipSignature(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

}  // namespace

// zlib's inflate over the bytes BlockReader reads raw. The signature is only known once the
// first block has been read, so the decompression takes over that block instead of reopening
// the file: a pipe or a file being rotated is read exactly once.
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

BlockReader::BlockReader(const std::filesystem::path& path, std::string name)
    : name_(name.empty() ? path.filename().string() : std::move(name)), buffer_(kBlockSize, '\0') {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw FileError(ErrorKind::kFileRead, name_, "cannot open", errno);
}

BlockReader::~BlockReader() {
  if (file_) std::fclose(file_);
}

size_t BlockReader::ReadRaw(std::string& buffer) {
  size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
  if (got == 0 && std::ferror(file_))
    throw FileError(ErrorKind::kFileRead, name_, "cannot read", errno);
  return got;
}

bool BlockReader::Next(std::string_view& block) {
  if (!inflater_) {
    size_t got = ReadRaw(buffer_);
    block = std::string_view(buffer_.data(), got);
    const bool first = !started_;
    started_ = true;
    if (!first || !BeginsWithGzipSignature(block)) return got > 0;
    // The first block of a gzip file: from here on, raw bytes go to their own buffer.
    inflater_ = std::make_unique<Inflater>(name_);
    compressed_.assign(block);
    inflater_->Feed(compressed_);
  }
  for (;;) {
    if (inflater_->NeedsInput()) {
      compressed_.resize(kBlockSize);
      size_t got = ReadRaw(compressed_);
      if (got == 0) {
        if (!inflater_->AtMemberEnd()) inflater_->Fail("the gzip data ends too early");
        return false;
      }
      inflater_->Feed(std::string_view(compressed_.data(), got));
    }
    size_t made = inflater_->Inflate(buffer_);
    if (made > 0) {
      block = std::string_view(buffer_.data(), made);
      return true;
    }
  }
}

LineReader::LineReader(const std::filesystem::path& path) : blocks_(path) {}

bool LineReader::Refill() {
  std::string_view block;
  if (!blocks_.Next(block)) return false;
  pending_.erase(0, start_);
  start_ = 0;
  if (skip_lf_ && pending_.empty() && block.front() == '\n') block.remove_prefix(1);
  skip_lf_ = false;
  pending_.append(block);
  return true;
}

bool LineReader::Next(std::string_view& line) {
  for (;;) {
    size_t cr = pending_.find('\r', start_);
    // A CR at the very end of the data may be the first half of a CR LF split across blocks.
    if (cr != std::string::npos && (cr + 1 < pending_.size() || at_end_)) {
      line = std::string_view(pending_).substr(start_, cr - start_);
      start_ = cr + 1;
      if (start_ < pending_.size() && pending_[start_] == '\n') ++start_;
      ++line_number_;
      return true;
    }
    if (cr != std::string::npos) {
      // Take the line now and drop a LF that may open the next block.
      line = std::string_view(pending_).substr(start_, cr - start_);
      start_ = cr + 1;
      skip_lf_ = true;
      ++line_number_;
      return true;
    }
    if (!at_end_ && Refill()) continue;
    at_end_ = true;
    if (start_ >= pending_.size()) return false;
    line = std::string_view(pending_).substr(start_);
    start_ = pending_.size();
    ++line_number_;
    return true;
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
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) Fail("cannot create");
  std::setvbuf(file_, nullptr, _IOFBF, kBlockSize);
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
