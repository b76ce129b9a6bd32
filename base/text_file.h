// Buffered reading and writing of the program's text files, with every failure turned into an
// Error that names the file and the system's cause.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace movrel {

// Reads a file in blocks. Used by the line reader and by the log normaliser. A file that begins
// with the gzip signature (1f 8b) is read decompressed, whatever its name; one made of several
// gzip members gives them one after the other, as gzip -d does.
class BlockReader {
 public:
  // Opens `path` for reading; fails with kFileRead. Failures name the file `name`, or the file
  // name of `path` when `name` is empty.
  explicit BlockReader(const std::filesystem::path& path, std::string name = {});
  BlockReader(const BlockReader&) = delete;
  ~BlockReader();

  // Reads the next block into `block`; false at the end of the file. Damaged or cut-off gzip
  // data fails with kFileRead.
  bool Next(std::string_view& block);

 private:
  class Inflater;

  // Reads raw bytes of the file into `buffer`; returns how many, 0 at the end.
  size_t ReadRaw(std::string& buffer);

  FILE* file_ = nullptr;
  std::string name_;
  std::string buffer_;
  bool started_ = false;                // the first block has been read
  std::unique_ptr<Inflater> inflater_;  // present for a gzip file
  std::string compressed_;              // raw bytes of a gzip file
};

// Reads a file line by line. A line ends at CR LF or at a lone CR; the end is not part of the
// line, and a file that ends with a line end has no empty line after it. A lone LF stays inside
// the line.
class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path);

  // The next line, valid until the next call; false at the end of the file.
  bool Next(std::string_view& line);
  // The number of the line that Next returned last (1-based).
  int64_t line_number() const { return line_number_; }

 private:
  bool Refill();

  BlockReader blocks_;
  std::string pending_;  // bytes read but not yet returned
  size_t start_ = 0;     // where the next line starts in pending_
  bool at_end_ = false;
  bool skip_lf_ = false;  // the last line ended with a CR whose LF may start the next block
  int64_t line_number_ = 0;
};

// Counts the lines of a file as LineReader reads them.
int64_t CountLines(const std::filesystem::path& path);

// Writes a file through a large buffer. Creates it anew (an old file is replaced).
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
