// The log as stage 1 reads it: its files one after the other, cut into chunks at every CR or
// CR LF, blank chunks dropped and every LF inside a chunk a line end of its own. The lines come
// either written to a file, CR LF after each, or in batches from ProcessNormalisedLog; the two
// give the same lines with the same numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/skipped_entries.h"
#include "files/text_file.h"
#include "workers/line_batches.h"

namespace movrel {

// One file of the log and the name that messages give it.
struct LogInput {
  std::filesystem::path path;
  std::string name;
};

// The files of the log, each opened once and checked to be a regular file, with the bytes its
// first reading gave. Later readings give those bytes again: a log the web server appends to
// meanwhile reads as it was, and one truncated meanwhile fails.
class LogFiles {
 public:
  // Opens every file before anything is read or written; fails as RequireRegularFile does.
  explicit LogFiles(const std::vector<LogInput>& logs);

  size_t size() const { return files_.size(); }
  const std::string& name(size_t i) const { return files_[i].name(); }
  const OpenedFile& file(size_t i) const { return files_[i]; }
  // A reader of file `i` from its start; once SetBytes(i) was called it gives exactly the
  // bytes noted there, or fails.
  std::unique_ptr<BlockReader> Read(size_t i) const;
  // Notes what the first reading of file `i` gave: its bytes, and whether bytes after its gzip
  // data were left out as garbage.
  void SetBytes(size_t i, uint64_t bytes, bool trailing_garbage = false) {
    bytes_[i] = bytes;
    trailing_garbage_[i] = trailing_garbage;
  }
  // Whether the first reading of file `i` left garbage after its gzip data out.
  bool trailing_garbage(size_t i) const { return trailing_garbage_[i]; }

 private:
  std::vector<OpenedFile> files_;
  std::vector<std::optional<uint64_t>> bytes_;
  std::vector<bool> trailing_garbage_;
};

class LogNormaliser;

// Where the normaliser's lines go.
class NormalisedLines {
 public:
  virtual ~NormalisedLines() = default;
  // Appends `bytes` to the line being made.
  virtual void Append(std::string_view bytes) = 0;
  // Ends the line being made.
  virtual void EndLine() = 0;
};

// Writes the normalised copy of `logs` to `out` and returns how many lines it has. This is the
// first reading of every file.
int64_t NormaliseLog(LogFiles& logs, const std::filesystem::path& out);

// A plain log file longer than this is counted in stretches about this long.
inline constexpr int64_t kLogStretchBytes = int64_t{1} << 22;

// Counts the normalised lines of `logs` without writing them. This is the first reading of every
// file: with `threads` threads besides the calling one, a plain file longer than
// `stretch_bytes` is read as long as it is when the count begins, in stretches counted at once.
int64_t CountNormalisedLines(LogFiles& logs, int threads = 0,
                             int64_t stretch_bytes = kLogStretchBytes);

// Where lines `lines` (ascending) of the normalised log come from: the file and its line
// number, counting CR LF, CR and LF alike as line ends.
std::vector<SkippedEntries::Place> LogPlacesOfNormalisedLines(const LogFiles& logs,
                                                              const std::vector<int64_t>& lines);

// ---- The log in pieces, normalised on several threads at once ----
//
// A piece is a stretch of one file's bytes that ends right after a line end (a CR, an LF, or the
// LF of a CR LF). The lines it makes depend only on its bytes and on how the normaliser stands at
// its start, and that the bytes just before the cut tell; so the pieces are cut in file order,
// one after the other, and normalised apart.

// How the normaliser stands at the start of a piece.
enum class PieceStart : uint8_t {
  kChunk,         // a chunk begins: leading spaces may still make it blank
  kChunkAfterCr,  // the same right after a CR: an LF first is the rest of a CR LF
  kLine,          // after an LF inside a chunk: a line has begun
};

// A batch of normalised lines and the piece it is made from.
struct LogPieceBatch : LineBatch {
  std::string piece;  // the bytes, as long as the lines are not made
  PieceStart start = PieceStart::kChunk;
  bool ends_file = false;  // the last piece of its file
  bool made = false;       // the lines were made as the piece was read (see LogPieceReader)
};

// About this many bytes to a piece: some thousand lines of an ordinary log. Every batch in flight
// holds a piece, its lines and what the workers make of them, so stage 1's memory goes with it,
// and a piece is kept small: a larger one raises the peak and does not make the stage faster.
inline constexpr size_t kLogPieceBytes = size_t{1} << 18;

// Cuts the files of the log into pieces of about `piece_bytes`, in order. A stretch that long
// without a line end (one overlong line) is normalised as it is read, up to the first line end
// after it, in bounded memory as ever; its lines come made.
class LogPieceReader {
 public:
  // With `first_reading`, notes each file's bytes in `logs` as the reading ends it.
  LogPieceReader(LogFiles& logs, bool first_reading, size_t piece_bytes = kLogPieceBytes);
  ~LogPieceReader();

  // Fills `batch` with the next piece, its lines cleared or made; false at the end of the log.
  bool Next(LogPieceBatch& batch);

 private:
  // Fills carry_ up to piece_bytes_ from the file; false when the file ended first.
  bool FillCarry();
  void TakePiece(size_t cut, LogPieceBatch& batch);
  void MakeOverlongStretch(LogPieceBatch& batch);
  void EndFile();

  LogFiles& logs_;
  const bool first_reading_;
  const size_t piece_bytes_;
  size_t file_ = 0;
  std::unique_ptr<BlockReader> reader_;    // of file_
  std::string_view unread_;                // of the reader's last block
  std::string carry_;                      // read, not yet in a piece
  PieceStart start_ = PieceStart::kChunk;  // at the start of carry_
};

// Makes the lines of the piece in `batch`, unless they are made; the line numbers are the
// caller's.
void NormalisePiece(LogPieceBatch& batch);

// ProcessBatches over the normalised lines of `logs`, cut into pieces that the workers normalise
// before `prepare`; consume sees each batch with its line numbers, which follow on through the
// log. Gives the lines LineReader reads back from the copy NormaliseLog writes: a line longer
// than kMaxLineBytes is given empty and marked too long.
template <typename Batch, typename Prepare, typename Consume>
void ProcessNormalisedLog(LogFiles& logs, bool first_reading, int threads, Prepare prepare,
                          Consume consume, size_t piece_bytes = kLogPieceBytes) {
  LogPieceReader pieces(logs, first_reading, piece_bytes);
  int64_t lines = 0;
  ProcessBatches<Batch>([&pieces](Batch& batch) { return pieces.Next(batch); }, threads,
                        [&prepare](Batch& batch) {
                          NormalisePiece(batch);
                          prepare(batch);
                        },
                        [&consume, &lines](Batch& batch) {
                          batch.first_line_number = lines + 1;
                          lines += static_cast<int64_t>(batch.size());
                          consume(batch);
                        },
                        [](Batch&) {});
}

}  // namespace movrel
