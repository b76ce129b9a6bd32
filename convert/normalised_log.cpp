// The normalisation is one state machine over the bytes of the log, fed block by block; what it
// makes goes to a NormalisedLines, which writes the lines to a file, counts them or keeps them
// for the reader.
#include "convert/normalised_log.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "workers/ordered_workers.h"

namespace movrel {

// A chunk (the text up to a CR or CR LF) is dropped when it holds nothing but spaces; otherwise
// it is given with every LF inside it a line end, and a line end after it. Leading spaces are
// only counted until the chunk shows it is not blank, so no chunk is ever held in memory. The
// end of each file ends a chunk, so the last line of one file never runs into the first of the
// next.
class LogNormaliser {
 public:
  // `out` may be null to only count; `watch` are normalised line numbers to locate, ascending.
  LogNormaliser(NormalisedLines* out, std::vector<int64_t> watch)
      : out_(out), watch_(std::move(watch)) {}

  void Feed(std::string_view block) {
    next_cr_ = next_lf_ = kUnknown;
    size_t i = 0;
    while (i < block.size()) {
      if (skip_lf_) {
        skip_lf_ = false;
        if (block[i] == '\n') {
          ++i;
          continue;
        }
      }
      i = in_content_ ? FeedContent(block, i) : FeedLeading(block, i);
    }
  }

  // Stands as at the start of a piece (PieceStart); the lines made count from 0 again.
  void StartPiece(PieceStart start) {
    in_content_ = start == PieceStart::kLine;
    skip_lf_ = start == PieceStart::kChunkAfterCr;
    pending_spaces_ = 0;
    lines_ = 0;
  }

  // The end of one file; the next Feed reads the next file from its first line.
  void FinishFile() {
    if (in_content_) EndLine();
    in_content_ = skip_lf_ = false;
    pending_spaces_ = 0;
    log_line_ends_ = 0;
    ++file_;
  }

  // The number of lines made, empty ones included.
  int64_t lines() const { return lines_; }
  // The file index and line number of each watched normalised line seen so far.
  const std::vector<std::pair<size_t, int64_t>>& watched() const { return watched_; }

 private:
  size_t FeedLeading(std::string_view block, size_t i) {
    char c = block[i];
    if (c == ' ') {
      ++pending_spaces_;
      return i + 1;
    }
    if (c == '\r') {
      EndChunk();
      return i + 1;
    }
    in_content_ = true;
    StartLine();
    AppendSpaces(pending_spaces_);
    pending_spaces_ = 0;
    return i;
  }

  // In pieces: the spaces before a line's content may be any number.
  void AppendSpaces(size_t count) {
    static const std::string kSpaces(4096, ' ');
    for (; count > 0; count -= std::min(count, kSpaces.size())) {
      Append(std::string_view(kSpaces).substr(0, std::min(count, kSpaces.size())));
    }
  }

  size_t FeedContent(std::string_view block, size_t i) {
    size_t end = NextLineEnd(block, i);
    Append(block.substr(i, end - i));
    if (end == block.size()) return end;
    if (block[end] == '\n') {
      EndLine();
      ++log_line_ends_;
      StartLine();
    } else {
      EndChunk();
    }
    return end + 1;
  }

  // The position of the next CR or LF from `i` on, or the block's size.
  size_t NextLineEnd(std::string_view block, size_t i) {
    if (next_cr_ < i || next_cr_ == kUnknown) next_cr_ = Find(block, '\r', i);
    if (next_lf_ < i || next_lf_ == kUnknown) next_lf_ = Find(block, '\n', i);
    return std::min(next_cr_, next_lf_);
  }

  static size_t Find(std::string_view block, char c, size_t from) {
    const void* found = std::memchr(block.data() + from, c, block.size() - from);
    return found ? static_cast<const char*>(found) - block.data() : block.size();
  }

  void EndChunk() {
    if (in_content_) EndLine();
    in_content_ = false;
    pending_spaces_ = 0;
    ++log_line_ends_;
    skip_lf_ = true;
  }

  void StartLine() {
    if (watched_.size() < watch_.size() && lines_ + 1 == watch_[watched_.size()]) {
      watched_.emplace_back(file_, log_line_ends_ + 1);
    }
  }

  void EndLine() {
    if (out_) out_->EndLine();
    ++lines_;
  }

  void Append(std::string_view bytes) {
    if (out_ && !bytes.empty()) out_->Append(bytes);
  }

  static constexpr size_t kUnknown = static_cast<size_t>(-1);

  NormalisedLines* out_;
  std::vector<int64_t> watch_;
  size_t next_cr_ = kUnknown, next_lf_ = kUnknown;  // within the current block
  bool in_content_ = false;
  bool skip_lf_ = false;
  size_t pending_spaces_ = 0;
  int64_t lines_ = 0;
  int64_t log_line_ends_ = 0;  // in the current file
  size_t file_ = 0;
  std::vector<std::pair<size_t, int64_t>> watched_;
};

namespace {

// Feeds file `i` of `logs` through `normaliser`, noting its bytes when `logs` is read for the
// first time.
void NormaliseFile(const LogFiles& logs, size_t i, LogNormaliser& normaliser,
                   LogFiles* first_reading) {
  std::unique_ptr<BlockReader> reader = logs.Read(i);
  std::string_view block;
  while (reader->Next(block)) normaliser.Feed(block);
  normaliser.FinishFile();
  if (first_reading) {
    first_reading->SetBytes(i, reader->bytes_given(), reader->trailing_garbage());
  }
}

// The same for every file of `logs`.
void NormaliseFiles(const LogFiles& logs, LogNormaliser& normaliser, LogFiles* first_reading) {
  for (size_t i = 0; i < logs.size(); ++i) NormaliseFile(logs, i, normaliser, first_reading);
}

class WrittenLines : public NormalisedLines {
 public:
  explicit WrittenLines(FileWriter& out) : out_(out) {}
  void Append(std::string_view bytes) override { out_.Write(bytes); }
  void EndLine() override { out_.Write("\r\n"); }

 private:
  FileWriter& out_;
};

// Makes lines into a batch. A line that grows past kMaxLineBytes is dropped at once and kept as
// an empty line marked too long, as LineReader reads such a line back.
class BatchLines : public NormalisedLines {
 public:
  explicit BatchLines(LineBatch& batch) : batch_(batch) {}

  void Append(std::string_view bytes) override {
    if (making_too_long_) return;
    if (batch_.text.size() - made_end() + bytes.size() > kMaxLineBytes) {
      batch_.text.resize(made_end());
      making_too_long_ = true;
      return;
    }
    batch_.text.append(bytes);
  }
  void EndLine() override {
    batch_.ends.push_back(static_cast<uint32_t>(batch_.text.size()));
    batch_.too_long.push_back(making_too_long_);
    making_too_long_ = false;
  }

 private:
  size_t made_end() const { return batch_.ends.empty() ? 0 : batch_.ends.back(); }

  LineBatch& batch_;
  bool making_too_long_ = false;  // the line being made
};

// Where the last line end of `bytes` ends, or npos.
size_t AfterLastLineEnd(std::string_view bytes) {
  for (size_t i = bytes.size(); i > 0; --i) {
    if (bytes[i - 1] == '\n' || bytes[i - 1] == '\r') return i;
  }
  return std::string_view::npos;
}

// How the normaliser stands after the first `cut` bytes of a stretch that began as `start`, the
// last of them a line end.
PieceStart StartAfter(std::string_view bytes, size_t cut, PieceStart start) {
  if (bytes[cut - 1] == '\r') return PieceStart::kChunkAfterCr;
  const bool after_cr = cut >= 2 ? bytes[cut - 2] == '\r' : start == PieceStart::kChunkAfterCr;
  return after_cr ? PieceStart::kChunk : PieceStart::kLine;
}

}  // namespace

LogFiles::LogFiles(const std::vector<LogInput>& logs)
    : bytes_(logs.size()), trailing_garbage_(logs.size()) {
  files_.reserve(logs.size());
  for (const LogInput& log : logs) files_.emplace_back(log.path, log.name);
}

std::unique_ptr<BlockReader> LogFiles::Read(size_t i) const {
  return std::make_unique<BlockReader>(files_[i], bytes_[i]);
}

int64_t NormaliseLog(LogFiles& logs, const std::filesystem::path& out) {
  FileWriter file(out);
  WrittenLines lines(file);
  LogNormaliser normaliser(&lines, {});
  NormaliseFiles(logs, normaliser, &logs);
  file.Close();
  return normaliser.lines();
}

namespace {

// A plain file read at any offset, from any thread, up to the length it had when opened here.
class StretchReader {
 public:
  explicit StretchReader(const OpenedFile& file) : file_(file), size_(file.Size()) {}
  int64_t size() const { return size_; }
  bool IsGzipData() const {
    std::string head;
    return size_ >= 2 && (Read(0, 2, head), head == "\x1f\x8b");
  }
  // Reads the bytes [begin, begin + count) into `buffer`, `count` cut at the file's length.
  void Read(int64_t begin, int64_t count, std::string& buffer) const {
    const int64_t available = std::max<int64_t>(0, std::min(count, size_ - begin));
    if (!file_.ReadAt(begin, static_cast<size_t>(available), buffer)) {
      throw Error(ErrorKind::kFileRead, file_.name(), "changed while it was read");
    }
  }

 private:
  const OpenedFile& file_;
  int64_t size_;
};

struct Stretch {
  bool found = false;  // its span holds a line end to begin at (the first span always does)
  int64_t begin = 0;   // right after a line end, or 0
  PieceStart start = PieceStart::kChunk;
  int64_t lines = 0;
};

// A file is counted in stretches, one to each span of `span` bytes: a stretch begins right after
// the first line end in its span, or is empty when the span holds none (in an overlong line), and
// ends where the next begins. Where the stretch of span `index` begins, and how the normaliser
// stands there; false when its span holds no line end.
bool FindStretchStart(const StretchReader& file, int64_t span, int64_t index, std::string& buffer,
                      Stretch& stretch) {
  if (index == 0) return true;
  // The line ends that begin a stretch in this span lie at [first, first + span); the byte
  // before one decides how the normaliser stands after it.
  const int64_t first = index * span - 1;
  const int64_t from = std::max<int64_t>(0, first - 1);
  const int64_t limit = first + span - from;
  for (int64_t window = 4096;; window *= 4) {
    file.Read(from, std::min(window, limit), buffer);
    const size_t end = std::string_view(buffer).find_first_of("\r\n", first - from);
    if (end != std::string_view::npos) {
      stretch.begin = from + static_cast<int64_t>(end) + 1;
      stretch.start = StartAfter(buffer, end + 1, PieceStart::kChunk);
      // The stretch before ends the file, and the file's end ends its last line, once.
      return stretch.begin < file.size();
    }
    if (window >= limit || from + window >= file.size()) return false;
  }
}

int64_t CountStretch(const StretchReader& file, const Stretch& stretch, int64_t end,
                     std::string& buffer) {
  LogNormaliser normaliser(nullptr, {});
  normaliser.StartPiece(stretch.start);
  for (int64_t at = stretch.begin; at < end; at += kReadBlockSize) {
    file.Read(at, std::min<int64_t>(kReadBlockSize, end - at), buffer);
    normaliser.Feed(buffer);
  }
  if (end == file.size()) normaliser.FinishFile();
  return normaliser.lines();
}

// The normalised lines of one plain file, counted in stretches at once. A stretch's lines
// depend only on its bytes and how the normaliser stands at its start, as with pieces.
int64_t CountPlainFileLines(const StretchReader& file, int threads, int64_t span) {
  const size_t spans = static_cast<size_t>((file.size() + span - 1) / span);
  std::vector<Stretch> stretches(spans);
  ForEachIndex(spans, threads, [&](size_t i, std::string& buffer) {
    stretches[i].found =
        FindStretchStart(file, span, static_cast<int64_t>(i), buffer, stretches[i]);
  });
  std::vector<size_t> starts;
  for (size_t i = 0; i < spans; ++i) {
    if (stretches[i].found) starts.push_back(i);
  }
  ForEachIndex(starts.size(), threads, [&](size_t k, std::string& buffer) {
    const int64_t end = k + 1 < starts.size() ? stretches[starts[k + 1]].begin : file.size();
    Stretch& stretch = stretches[starts[k]];
    stretch.lines = CountStretch(file, stretch, end, buffer);
  });
  int64_t lines = 0;
  for (size_t i : starts) lines += stretches[i].lines;
  return lines;
}

}  // namespace

int64_t CountNormalisedLines(LogFiles& logs, int threads, int64_t stretch_bytes) {
  int64_t lines = 0;
  for (size_t i = 0; i < logs.size(); ++i) {
    const StretchReader file(logs.file(i));
    if (threads > 0 && file.size() > stretch_bytes && !file.IsGzipData()) {
      lines += CountPlainFileLines(file, threads, stretch_bytes);
      logs.SetBytes(i, static_cast<uint64_t>(file.size()));
      continue;
    }
    LogNormaliser normaliser(nullptr, {});
    NormaliseFile(logs, i, normaliser, &logs);
    lines += normaliser.lines();
  }
  return lines;
}

LogPieceReader::LogPieceReader(LogFiles& logs, bool first_reading, size_t piece_bytes)
    : logs_(logs), first_reading_(first_reading), piece_bytes_(piece_bytes) {}

LogPieceReader::~LogPieceReader() = default;

bool LogPieceReader::Next(LogPieceBatch& batch) {
  batch.text.clear();
  batch.ends.clear();
  batch.too_long.clear();
  batch.made = false;
  batch.ends_file = false;
  if (file_ == logs_.size()) return false;
  if (!reader_) {
    reader_ = logs_.Read(file_);
    start_ = PieceStart::kChunk;
  }
  if (!FillCarry()) {
    batch.piece.swap(carry_);
    carry_.clear();
    batch.start = start_;
    batch.ends_file = true;
    EndFile();
    return true;
  }
  const size_t cut = AfterLastLineEnd(carry_);
  if (cut == std::string_view::npos) {
    MakeOverlongStretch(batch);
  } else {
    TakePiece(cut, batch);
  }
  return true;
}

bool LogPieceReader::FillCarry() {
  while (carry_.size() < piece_bytes_) {
    if (unread_.empty() && !reader_->Next(unread_)) return false;
    const size_t take = std::min(unread_.size(), piece_bytes_ - carry_.size());
    carry_.append(unread_.substr(0, take));
    unread_.remove_prefix(take);
  }
  return true;
}

// The first `cut` bytes of carry_ become the piece; the rest stays for the next.
void LogPieceReader::TakePiece(size_t cut, LogPieceBatch& batch) {
  const PieceStart next = StartAfter(carry_, cut, start_);
  batch.piece.swap(carry_);
  carry_.assign(batch.piece, cut);
  batch.piece.resize(cut);
  batch.start = start_;
  start_ = next;
}

// carry_ holds no line end: its line is normalised here, on through the file to its end, and
// the piece is the lines made.
void LogPieceReader::MakeOverlongStretch(LogPieceBatch& batch) {
  batch.made = true;
  batch.piece.clear();
  BatchLines lines(batch);
  LogNormaliser normaliser(&lines, {});
  normaliser.StartPiece(start_);
  normaliser.Feed(carry_);
  carry_.clear();
  for (;;) {
    if (unread_.empty() && !reader_->Next(unread_)) {
      normaliser.FinishFile();
      batch.ends_file = true;
      EndFile();
      return;
    }
    const size_t end = unread_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      normaliser.Feed(unread_);
      unread_ = {};
      continue;
    }
    normaliser.Feed(unread_.substr(0, end + 1));
    // Nothing before this line end ended a line, so an LF here ends one of its own.
    start_ = unread_[end] == '\r' ? PieceStart::kChunkAfterCr : PieceStart::kLine;
    unread_.remove_prefix(end + 1);
    return;
  }
}

void LogPieceReader::EndFile() {
  if (first_reading_) logs_.SetBytes(file_, reader_->bytes_given(), reader_->trailing_garbage());
  reader_.reset();
  unread_ = {};
  ++file_;
}

void NormalisePiece(LogPieceBatch& batch) {
  if (batch.made) return;
  BatchLines lines(batch);
  LogNormaliser normaliser(&lines, {});
  normaliser.StartPiece(batch.start);
  normaliser.Feed(batch.piece);
  if (batch.ends_file) normaliser.FinishFile();
}

std::vector<SkippedEntries::Place> LogPlacesOfNormalisedLines(const LogFiles& logs,
                                                              const std::vector<int64_t>& lines) {
  LogNormaliser normaliser(nullptr, lines);
  NormaliseFiles(logs, normaliser, nullptr);
  std::vector<SkippedEntries::Place> places;
  for (const auto& [file, line] : normaliser.watched()) places.push_back({logs.name(file), line});
  return places;
}

}  // namespace movrel
