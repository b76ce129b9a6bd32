// stdio with large buffers: the stages read and write every file strictly in order, so one
// pass with big blocks is all the speed there is to have.
#include "base/text_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace movrel {
namespace {

constexpr size_t kBlockSize = 1 << 20;

}  // namespace

BlockReader::BlockReader(const std::filesystem::path& path)
    : name_(path.filename().string()), buffer_(kBlockSize, '\0') {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw FileError(ErrorKind::kFileRead, name_, "cannot open", errno);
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
  if (ec) {
    throw Error(ErrorKind::kFileWrite, path.filename().string(), "cannot delete: " + ec.message());
  }
}

}  // namespace movrel
