// Buffered reading and writing of the program's text files, with every failure turned into an
// Error that names the file and the system's cause.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace movrel {

// The size of the blocks files are read in.
inline constexpr size_t kReadBlockSize = size_t{256} << 10;
// A line longer than this is not returned but reported as too long: no line is worth holding a
// memory that grows with its length.
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

// Fails with kFileRead unless `path` (a link followed) is a regular file that can be opened for
// reading: a device, a FIFO or a directory would never end, block or fail later. Failures name
// the file `name`, or the file name of `path` when `name` is empty.
void RequireRegularFile(const std::filesystem::path& path, const std::string& name = {});

// A regular file opened once for reading, to be read several times from its start: every
// reading sees the same file, even after its name has been given to another one (a rotated log).
class OpenedFile {
 public:
  // Fails as RequireRegularFile does.
  OpenedFile(const std::filesystem::path& path, std::string name);
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&&) = delete;
  ~OpenedFile();

  int descriptor() const { return fd_; }
  const std::string& name() const { return name_; }
  // The file's length now. Fails with kFileRead.
  int64_t Size() const;
  // Reads the `count` bytes at `offset` into `buffer`, from any thread; false when the file ends
  // before them (it has become shorter). Fails with kFileRead.
  bool ReadAt(int64_t offset, size_t count, std::string& buffer) const;

 private:
  int fd_ = -1;
  std::string name_;
};

// Reads a file in blocks. Used by the line reader and by the log normaliser. A file that begins
// with the gzip signature (1f 8b) is read decompressed, whatever its name; one made of several
// gzip members gives them one after the other, as gzip -d does.
class BlockReader {
 public:
  // Opens `path` for reading; fails with kFileRead, also when it is not a regular file. Failures
  // name the file `name`, or the file name of `path` when `name` is empty.
  explicit BlockReader(const std::filesystem::path& path, std::string name = {});
  // Reads `file` from its start. With `expected_bytes` the reading gives exactly that many bytes
  // (decompressed), what an earlier reading gave: a log that grows meanwhile is read as it was,
  // and one that has become shorter fails with kFileRead.
  explicit BlockReader(const OpenedFile& file, std::optional<uint64_t> expected_bytes = {});
  BlockReader(const BlockReader&) = delete;
  ~BlockReader();

  // Reads the next block into `block`; false at the end of the file. Damaged or cut-off gzip
  // data fails with kFileRead. Bytes after the last gzip member that are not gzip data end the
  // data there, as gzip -d ends it: zero bytes silently, others noted by trailing_garbage().
  bool Next(std::string_view& block);
  // Whether the reading met bytes after gzip data that are not gzip data, and left them unread.
  bool trailing_garbage() const { return trailing_garbage_; }
  // The bytes the blocks have given so far.
  uint64_t bytes_given() const { return given_; }
  const std::string& name() const { return name_; }
  // Before the first Next: the blocks begin at byte `offset` of the file instead of its start.
  // False, with nothing changed, for gzip data, whose bytes are not the file's.
  bool Seek(uint64_t offset);

 private:
  class Inflater;

  // Reads through `fd`, which it closes; fails naming the file.
  void Attach(int fd);
  bool NextOfFile(std::string_view& block);
  // At the end of a gzip member: whether another one follows.
  bool AnotherMemberFollows();
  // Reads up to `size` raw bytes of the file into `data`; returns how many, 0 at the end.
  size_t ReadRaw(char* data, size_t size);

  FILE* file_ = nullptr;
  std::string name_;
  std::string buffer_;
  bool started_ = false;                // the first block has been read
  std::unique_ptr<Inflater> inflater_;  // present for a gzip file
  std::string compressed_;              // raw bytes of a gzip file
  bool gzip_ended_ = false;             // the gzip data has ended
  bool trailing_garbage_ = false;
  std::optional<uint64_t> expected_;
  uint64_t given_ = 0;
};

// Reads a file line by line. A line ends at CR LF or at a lone CR; the end is not part of the
// line, and a file that ends with a line end has no empty line after it. A lone LF stays inside
// the line. A line longer than kMaxLineBytes is read past and returned empty, with
// last_line_too_long() true; memory stays bounded whatever the file holds.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path);

  // The next line, valid until the next call; false at the end of the file.
  bool Next(std::string_view& line);
  // The number of the line that Next returned last (1-based).
  int64_t line_number() const { return line_number_; }
  // Whether the line that Next returned last was too long to be returned.
  bool last_line_too_long() const { return too_long_; }
  // Before the first Next: reads on from byte `bytes`, as though the `lines` lines before it
  // had been read; those bytes must end with a line end (CR LF, or a CR whose LF may follow).
  // False, with nothing changed, for gzip data.
  bool StartAfter(uint64_t bytes, int64_t lines);

 private:
  bool Refill();
  bool TakeLine(size_t end, std::string_view& line);

  BlockReader blocks_;
  std::string pending_;   // bytes read but not yet returned
  size_t start_ = 0;      // where the next line starts in pending_
  size_t scanned_ = 0;    // pending_ holds no CR between start_ and here
  bool skip_lf_ = false;  // the last line ended with a CR whose LF may start the next block
  bool too_long_ = false;
  int64_t line_number_ = 0;
};

// Counts the lines of a file as LineReader reads them.
int64_t CountLines(const std::filesystem::path& path);

// Writes all of `bytes` to `fd` at `offset`, again after a signal; false with errno set when it
// cannot.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset);

// Writes a file through a large buffer. Creates it anew: whatever has the name (an old file, a
// symbolic link) is removed first and never written through.
class FileWriter {
 public:
  explicit FileWriter(const std::filesystem::path& path);
  FileWriter(const FileWriter&) = delete;
  ~FileWriter();

  void Write(std::string_view bytes);
  void WriteLine(std::string_view line) {
    Write(line);
    Write("\r\n");
  }
  // Flushes and closes; a failure to write surfaces here at the latest.
  void Close();
  // Flushes, syncs to the disk, and closes.
  void SyncAndClose();

 private:
  [[noreturn]] void Fail(const char* action);

  FILE* file_ = nullptr;
  std::string name_;
};

// Deletes `path`; fails with kFileWrite unless it is gone afterwards.
void DeleteFile(const std::filesystem::path& path);

}  // namespace movrel
