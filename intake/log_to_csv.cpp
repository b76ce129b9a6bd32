// Stage 1 in three passes over files: normalise the log into access.tmp, count the lines of
// access.tmp, convert them into access.csv. Every pass streams; the conversion holds a few
// batches of lines, which worker threads cut while this thread writes the records.
#include "intake/log_to_csv.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/file_replacement.h"
#include "base/text_file.h"
#include "intake/ip_address.h"
#include "intake/line_batches.h"
#include "intake/log_line.h"
#include "intake/name_resolution.h"

namespace movrel {
namespace {

// The normalisation as a state machine over the bytes of the log. A chunk (the text up to a
// CR or CR LF) is dropped when it holds nothing but spaces; otherwise it is written with every
// LF inside it turned into CR LF, and a CR LF after it. Leading spaces are only counted until
// the chunk shows it is not blank, so no chunk is ever held in memory. The end of each file
// ends a chunk, so the last line of one file never runs into the first of the next.
class Normaliser {
 public:
  // `out` may be null to only count; `watch` are normalised line numbers to locate, ascending.
  Normaliser(FileWriter* out, std::vector<int64_t> watch) : out_(out), watch_(std::move(watch)) {}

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

  // The end of one file; the next Feed reads the next file from its first line.
  void FinishFile() {
    if (in_content_) EndLine();
    in_content_ = skip_lf_ = false;
    pending_spaces_ = 0;
    log_line_ends_ = 0;
    ++file_;
  }

  // The number of lines written to access.tmp, empty ones included.
  int64_t tmp_lines() const { return tmp_lines_; }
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
    WriteSpaces(pending_spaces_);
    pending_spaces_ = 0;
    return i;
  }

  // In pieces: the spaces before a line's content may be any number.
  void WriteSpaces(size_t count) {
    static const std::string kSpaces(4096, ' ');
    for (; count > 0; count -= std::min(count, kSpaces.size())) {
      Write(std::string_view(kSpaces).substr(0, std::min(count, kSpaces.size())));
    }
  }

  size_t FeedContent(std::string_view block, size_t i) {
    size_t end = NextLineEnd(block, i);
    Write(block.substr(i, end - i));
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
    if (watched_.size() < watch_.size() && tmp_lines_ + 1 == watch_[watched_.size()]) {
      watched_.emplace_back(file_, log_line_ends_ + 1);
    }
  }

  void EndLine() {
    Write("\r\n");
    ++tmp_lines_;
  }

  void Write(std::string_view bytes) {
    if (out_ && !bytes.empty()) out_->Write(bytes);
  }

  static constexpr size_t kUnknown = static_cast<size_t>(-1);

  FileWriter* out_;
  std::vector<int64_t> watch_;
  size_t next_cr_ = kUnknown, next_lf_ = kUnknown;  // within the current block
  bool in_content_ = false;
  bool skip_lf_ = false;
  size_t pending_spaces_ = 0;
  int64_t tmp_lines_ = 0;
  int64_t log_line_ends_ = 0;  // in the current file
  size_t file_ = 0;
  std::vector<std::pair<size_t, int64_t>> watched_;
};

void RunNormaliser(const std::vector<LogInput>& logs, Normaliser& normaliser) {
  for (const LogInput& log : logs) {
    BlockReader reader(log.path, log.name);
    std::string_view block;
    while (reader.Next(block)) normaliser.Feed(block);
    normaliser.FinishFile();
  }
}

std::vector<LogInput> LogInputs(const StageContext& context) {
  if (context.log_files.empty()) return {{context.File(kLogFileName), kLogFileName}};
  std::vector<LogInput> logs;
  for (const std::filesystem::path& file : context.log_files) logs.push_back({file, file.string()});
  return logs;
}

// A batch of access.tmp's lines and what a worker made of them: for each line whether it is
// blank, cannot be cut, or is an entry; for an entry its host and time for the progress text and
// the name resolution, and its access.csv line with the host as logged. A resolved host is put
// into the line on the driving thread, as resolving asks the database.
struct ConversionBatch : LineBatch {
  enum class Kind : uint8_t { kBlank, kTooLong, kSkipped, kEntry };
  struct Line {
    Kind kind = Kind::kBlank;
    std::string_view missing;  // kSkipped: the separator the line lacks
    TextPiece host, time;      // in `texts`, UTF-8
    TextPiece record;          // in `csv`: '"' host '",' rest CR LF, encoded
    uint32_t rest = 0;         // where the rest begins within the record
    bool is_address = false;   // the host as logged is a numeric address
  };
  std::vector<Line> lines;
  std::string texts;
  std::string csv;  // the records of the batch's entries, back to back
};

// What a worker does with a batch: cut every line and build its record. Touches nothing but
// the batch.
void PrepareConversionBatch(const TextCodec& shared_codec, ConversionBatch& batch) {
  std::optional<TextCodec> own_codec;
  const TextCodec& codec = WorkerCodec(shared_codec, own_codec);
  batch.lines.assign(batch.size(), {});
  batch.texts.clear();
  batch.csv.clear();
  std::string decoded, rest, encoded;
  for (size_t i = 0; i < batch.size(); ++i) {
    std::string_view raw = batch.line(i);
    ConversionBatch::Line& out = batch.lines[i];
    if (batch.too_long[i]) {
      out.kind = ConversionBatch::Kind::kTooLong;
      continue;
    }
    if (IsBlankLine(raw)) continue;
    std::string_view line = codec.Decoded(raw, decoded);
    LogFields fields;
    out.missing = CutLogLine(line, fields);
    if (!out.missing.empty()) {
      out.kind = ConversionBatch::Kind::kSkipped;
      continue;
    }
    out.kind = ConversionBatch::Kind::kEntry;
    std::string_view host = WithoutEmptyQuotes(fields.host);
    out.is_address = IsIpAddress(host);
    out.host = TextPiece::Append(batch.texts, host);
    out.time = TextPiece::Append(batch.texts, fields.time);
    size_t begin = batch.csv.size();
    batch.csv += '"';
    batch.csv.append(codec.Encoded(host, encoded));
    batch.csv.append("\",");
    out.rest = static_cast<uint32_t>(batch.csv.size() - begin);
    rest.clear();
    AppendCsvRecordAfterHost(fields, rest);
    batch.csv.append(codec.Encoded(rest, encoded));
    batch.csv.append("\r\n");
    out.record = {static_cast<uint32_t>(begin), static_cast<uint32_t>(batch.csv.size() - begin)};
  }
}

// The conversion pass. Workers cut the lines and build the records; this thread resolves the
// hosts, writes access.csv in line order and drives the item bar, one item per non-blank line.
class Converter {
 public:
  Converter(StageContext& context, ItemLoop& loop)
      : context_(context), progress_(context.progress), loop_(loop) {}

  // access.csv is replaced only once complete: a failed run leaves the last one whole.
  void Run() {
    LineReader tmp(context_.File(kTmpFileName));
    FileReplacement replacement(context_.File(kCsvFileName), ".tmp", kCsvFileName);
    FileWriter csv(replacement.fresh());
    const TextCodec& codec = context_.codec;
    ProcessLineBatches<ConversionBatch>(
        tmp, context_.worker_threads,
        [&codec](ConversionBatch& batch) { PrepareConversionBatch(codec, batch); },
        [this, &csv](ConversionBatch& batch) { WriteBatch(batch, csv); });
    csv.Close();
    replacement.Commit();
  }

 private:
  // Records that go out as the worker wrote them are written in runs, not one by one.
  void WriteBatch(const ConversionBatch& batch, FileWriter& csv) {
    std::string_view records = batch.csv;
    size_t unwritten = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
      const ConversionBatch::Line& line = batch.lines[i];
      if (line.kind == ConversionBatch::Kind::kTooLong) {
        SkipLine(batch.line_number(i), "is longer than 1 MiB");
      }
      if (line.kind == ConversionBatch::Kind::kSkipped) {
        loop_.Advance();
        SkipLine(batch.line_number(i), "lacks " + std::string(line.missing));
      }
      if (line.kind != ConversionBatch::Kind::kEntry) continue;
      loop_.Advance();
      if (line.is_address) ++context_.report.address_entries;
      std::string_view host = line.host.in(batch.texts);
      if (context_.ResolveHostNames()) {
        host = Resolve(host);
        csv.Write(records.substr(unwritten, line.record.begin - unwritten));
        WriteResolvedRecord(line.record.in(batch.csv).substr(line.rest), csv);
        unwritten = line.record.begin + line.record.size;
      }
      ShowEntry(line.time.in(batch.texts), host);
      ++context_.report.log_entries;
    }
    csv.Write(records.substr(unwritten));
  }

  void SkipLine(int64_t tmp_line, const std::string& reason) {
    context_.report.log_lines.Note(tmp_line, reason, context_.report.log_entries);
    progress_.Yield();
  }

  std::string_view Resolve(std::string_view host) {
    context_.report.host_names_resolved = true;
    resolved_ = context_.name_resolution->ResolveHostName(host);
    return resolved_;
  }

  // The record with the resolved host in place of the logged one; `rest` ends with CR LF.
  void WriteResolvedRecord(std::string_view rest, FileWriter& csv) {
    csv.Write("\"");
    csv.Write(context_.codec.Encoded(resolved_, encoded_));
    csv.Write("\",");
    csv.Write(rest);
  }

  void ShowEntry(std::string_view time, std::string_view host) {
    status_.assign("ログを読み込み中(").append(time).append("/").append(host).append(")...");
    progress_.SetStatus(status_);
    progress_.Yield();
  }

  StageContext& context_;
  Progress& progress_;
  ItemLoop& loop_;
  std::string resolved_, status_, encoded_;
};

// The hosts of access.tmp's lines, as the conversion will read them.
LogHosts TmpFileHosts(const StageContext& context) {
  return [&context](const HostVisitor& visit) {
    LineReader tmp(context.File(kTmpFileName));
    std::string decoded;
    std::string_view line;
    while (tmp.Next(line)) {
      if (IsBlankLine(line)) continue;
      LogFields fields;
      if (CutLogLine(context.codec.Decoded(line, decoded), fields).empty()) {
        visit(WithoutEmptyQuotes(fields.host));
      }
    }
  };
}

// access.tmp may hold a whole copy of the log: a failed stage removes it too.
class TmpFileRemoval {
 public:
  explicit TmpFileRemoval(std::filesystem::path path) : path_(std::move(path)) {}
  ~TmpFileRemoval() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

// Replaces the normalised line numbers of the report by the log files' own. The log is read
// again for them only when a line was skipped.
void RelocateSkippedLines(const std::vector<LogInput>& logs, SkippedEntries& skipped) {
  if (skipped.runs.empty()) return;
  std::vector<int64_t> tmp_lines;
  for (const SkippedEntries::Run& run : skipped.runs) tmp_lines.push_back(run.first_line);
  skipped.Relocate(LogPlacesOfNormalisedLines(logs, tmp_lines));
}

}  // namespace

int64_t NormaliseLog(const std::vector<LogInput>& logs, const std::filesystem::path& tmp) {
  for (const LogInput& log : logs) RequireRegularFile(log.path, log.name);  // before any write
  FileWriter out(tmp);
  Normaliser normaliser(&out, {});
  RunNormaliser(logs, normaliser);
  out.Close();
  return normaliser.tmp_lines();
}

std::vector<SkippedEntries::Place> LogPlacesOfNormalisedLines(
    const std::vector<LogInput>& logs, const std::vector<int64_t>& tmp_lines) {
  Normaliser normaliser(nullptr, tmp_lines);
  RunNormaliser(logs, normaliser);
  std::vector<SkippedEntries::Place> places;
  for (const auto& [file, line] : normaliser.watched()) places.push_back({logs[file].name, line});
  return places;
}

void ConvertLogToCsv(Database& /*db*/, StageContext& context) {
  Progress& progress = context.progress;
  ResetItemBar(progress);
  progress.SetStatus("ログを読み込み中...");
  TmpFileRemoval tmp_removal(context.File(kTmpFileName));
  // The normaliser counts the lines it writes, exactly as reading access.tmp back would: a
  // second pass over the whole file is saved.
  const std::vector<LogInput> logs = LogInputs(context);
  int64_t lines = NormaliseLog(logs, context.File(kTmpFileName));
  assert(lines == CountLines(context.File(kTmpFileName)));
  progress.SetItemMax(lines);
  if (context.name_resolution && context.ResolveHostNames()) {
    context.name_resolution->Prepare(TmpFileHosts(context), progress);
  }
  ItemLoop loop = ItemLoop::OnPreparedBar(progress);
  Converter converter(context, loop);
  converter.Run();
  DeleteFile(context.File(kTmpFileName));
  RelocateSkippedLines(logs, context.report.log_lines);
  if (context.name_resolution) {
    context.report.unresolved_addresses = context.name_resolution->FailedLookups();
  }
  loop.EndKeepingStatus();
}

}  // namespace movrel
