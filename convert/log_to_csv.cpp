// Stage 1 in two passes over the log: one counts its normalised lines for the item bar, the
// next cuts it into pieces that worker threads normalise and convert while this thread writes
// the records, a few pieces in flight. With the host names option on, the first pass also cuts
// the lines for their hosts, as the hosts of all lines are looked up before the first record is
// written. Every pass streams.
#include "convert/log_to_csv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/ascii.h"
#include "base/name_resolution.h"
#include "convert/log_line.h"
#include "convert/normalised_log.h"
#include "convert/standard_input.h"
#include "fields/ip_address.h"
#include "files/renewed_file.h"
#include "files/text_file.h"
#include "workers/line_batches.h"

namespace movrel {
namespace {

// The log's files; "-" is standard input, through its copy (read once, however often named).
std::vector<LogInput> LogInputs(const StageContext& context, StandardInputCopy& standard_input) {
  if (context.log_files.empty()) return {{context.File(kLogFileName), kLogFileName}};
  std::vector<LogInput> logs;
  for (const std::filesystem::path& file : context.log_files) {
    if (file == kStandardInputLog) {
      logs.push_back({standard_input.Path(), kStandardInputName});
    } else {
      logs.push_back({file, file.string()});
    }
  }
  return logs;
}

// Whether `site` is one of `vhosts` (lower case, no port), letter case ignored.
bool IsOneOf(std::string_view site, const std::vector<std::string>& vhosts) {
  for (const std::string& vhost : vhosts) {
    if (EqualsIgnoringAsciiCase(site, vhost)) return true;
  }
  return false;
}

// Whether the `vhosts` filter leaves `line` out: every line but those of the sites named.
bool IsLeftOut(const LogLine& line, const std::vector<std::string>& vhosts) {
  if (vhosts.empty()) return false;
  return line.format != LogFormat::kVhostCombined || !IsOneOf(line.site, vhosts);
}

// A batch of the normalised log's lines and what a worker made of them: for each line whether it is
// blank, cannot be cut, or is an entry; for an entry its host and time for the progress text and
// the name resolution, and its access.csv line with the host as logged, or with its name when
// the name resolution knew it without asking. Any other resolved host is put into the line on
// the driving thread, as resolving asks the database.
struct ConversionBatch : LogPieceBatch {
  enum class Kind : uint8_t { kBlank, kTooLong, kSkipped, kOtherSite, kEntry };
  struct Line {
    Kind kind = Kind::kBlank;
    std::string_view reason;  // kSkipped: why the line is no entry
    TextPiece host, time;     // in `texts`, UTF-8
    TextPiece site;           // in `texts`: a vhost_combined line's site, else empty
    TextPiece record;         // in `csv`: '"' host '",' rest CR LF, encoded
    uint32_t rest = 0;        // where the rest begins within the record
    bool is_address = false;  // the host as logged is a numeric address
    bool named = false;       // the record holds `name` in place of the host as logged
    TextPiece name;           // in `texts`, UTF-8
  };
  std::vector<Line> lines;
  std::string texts;
  std::string csv;  // the records of the batch's entries, back to back
};

// What a worker does with a batch: cut every line and build its record, with the host's name
// when `names` (if any) knows it without asking; lines of sites other than `vhosts` name are
// left out. Once `gathering` is set, the entries get their hosts and names but no record.
// Touches nothing but the batch.
void PrepareConversionBatch(const TextCodec& shared_codec, const std::vector<std::string>& vhosts,
                            const NameResolution* names, const std::atomic<bool>& gathering,
                            ConversionBatch& batch) {
  std::optional<TextCodec> own_codec;
  const TextCodec& codec = WorkerCodec(shared_codec, own_codec);
  batch.lines.assign(batch.size(), {});
  batch.texts.clear();
  batch.csv.clear();
  std::string decoded, rest, encoded, name;
  for (size_t i = 0; i < batch.size(); ++i) {
    std::string_view raw = batch.line(i);
    ConversionBatch::Line& out = batch.lines[i];
    if (batch.too_long[i]) {
      out.kind = ConversionBatch::Kind::kTooLong;
      continue;
    }
    if (IsBlankLine(raw)) continue;
    std::string_view line = codec.Decoded(raw, decoded);
    LogLine cut;
    out.reason = CutLogLineOfAnyFormat(line, cut);
    if (!out.reason.empty()) {
      out.kind = ConversionBatch::Kind::kSkipped;
      continue;
    }
    out.site = TextPiece::Append(batch.texts, cut.site);
    if (IsLeftOut(cut, vhosts)) {
      out.kind = ConversionBatch::Kind::kOtherSite;
      continue;
    }
    const LogFields& fields = cut.fields;
    out.kind = ConversionBatch::Kind::kEntry;
    std::string_view host = WithoutEmptyQuotes(fields.host);
    out.is_address = IsIpAddress(host);
    out.host = TextPiece::Append(batch.texts, host);
    out.time = TextPiece::Append(batch.texts, fields.time);
    out.named = names != nullptr && names->KnownHostName(host, name);
    if (out.named) out.name = TextPiece::Append(batch.texts, name);
    if (gathering.load(std::memory_order_relaxed)) continue;
    size_t begin = batch.csv.size();
    batch.csv += '"';
    batch.csv.append(codec.Encoded(out.named ? std::string_view(name) : host, encoded));
    batch.csv.append("\",");
    out.rest = static_cast<uint32_t>(batch.csv.size() - begin);
    rest.clear();
    AppendCsvRecordAfterHost(fields, rest);
    batch.csv.append(codec.Encoded(rest, encoded));
    batch.csv.append("\r\n");
    out.record = {static_cast<uint32_t>(begin), static_cast<uint32_t>(batch.csv.size() - begin)};
  }
}

// The distinct hosts of a log's entries whose names were not known, in the order of their first
// line; hosts that differ only in letter case count once.
class UnknownHosts {
 public:
  void Add(std::string_view host) {
    if (lowered_.insert(AsciiLower(host)).second) hosts_.emplace_back(host);
  }
  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  std::unordered_set<std::string> lowered_;
  std::vector<std::string> hosts_;
};

// The conversion pass. Workers cut the lines and build the records; this thread resolves the
// hosts, writes access.csv in line order and drives the item bar, one item per non-blank line.
class Converter {
 public:
  Converter(StageContext& context, ItemLoop& loop)
      : context_(context), progress_(context.progress), loop_(loop) {}

  // Converts the normalised lines of the log, which its second reading gives; the workers ask
  // `names`, if any, for the names it knows. With `unknown`, this thread asks nothing: at the
  // first entry whose name the workers did not know, the pass stops converting, leaves
  // access.csv as it was, and gathers into `unknown` the hosts of such entries from that line
  // on. Returns whether it converted the whole log.
  bool Run(LogFiles& logs, const NameResolution* names = nullptr, UnknownHosts* unknown = nullptr) {
    names_ = names;
    unknown_ = unknown;
    gathering_ = false;
    sites_.clear();
    return Convert([&](const auto& prepare, const auto& write) {
      ProcessNormalisedLog<ConversionBatch>(logs, false, context_.worker_threads, prepare, write);
    });
  }

 private:
  // Runs `process(prepare, write)` over the batches into access.csv, which is written only where
  // it comes out different from the last one (a log that grew adds records at its end; the same
  // log again leaves it as it was) and, but for records added at its end, replaces the last one
  // only once complete: a failed run leaves the last one whole.
  template <typename Process>
  bool Convert(const Process& process) {
    RenewedFile csv(context_.File(kCsvFileName), kCsvFileName);
    const TextCodec& codec = context_.codec;
    const NameResolution* names = names_;
    const std::vector<std::string>& vhosts = context_.vhosts;
    const std::atomic<bool>& gathering = gathering_;
    process(
        [&codec, &vhosts, names, &gathering](ConversionBatch& batch) {
          PrepareConversionBatch(codec, vhosts, names, gathering, batch);
        },
        [this, &csv](ConversionBatch& batch) {
          if (gathering_) {
            Gather(batch, 0);
          } else {
            WriteBatch(batch, csv);
          }
        });
    if (gathering_) return false;
    csv.Commit();
    return true;
  }

  // The hosts of the batch's entries from line `from` on that the workers had no name for.
  void Gather(const ConversionBatch& batch, size_t from) {
    for (size_t i = from; i < batch.size(); ++i) {
      const ConversionBatch::Line& line = batch.lines[i];
      if (line.kind == ConversionBatch::Kind::kEntry && !line.named) {
        unknown_->Add(line.host.in(batch.texts));
      }
    }
    progress_.Yield();
  }

  // Records that go out as the worker wrote them are written in runs, not one by one.
  void WriteBatch(const ConversionBatch& batch, RenewedFile& csv) {
    std::string_view records = batch.csv;
    size_t unwritten = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
      const ConversionBatch::Line& line = batch.lines[i];
      if (line.kind == ConversionBatch::Kind::kTooLong) {
        SkipLine(batch.line_number(i), "is longer than 1 MiB");
      }
      if (line.kind == ConversionBatch::Kind::kSkipped) {
        loop_.Advance();
        SkipLine(batch.line_number(i), std::string(line.reason));
      }
      if (line.kind == ConversionBatch::Kind::kOtherSite) {
        loop_.Advance();
        ++context_.report.other_site_lines;
      }
      NoteSite(line.site.in(batch.texts));
      if (line.kind != ConversionBatch::Kind::kEntry) continue;
      loop_.Advance();
      if (line.is_address) ++context_.report.address_entries;
      std::string_view host = line.host.in(batch.texts);
      const bool resolve = context_.ResolveHostNames();
      if (resolve && !line.named && unknown_ != nullptr) {
        gathering_ = true;
        Gather(batch, i);
        return;
      }
      if (resolve && line.named) {
        context_.report.host_names_resolved = true;
        host = line.name.in(batch.texts);
      } else if (resolve || line.named) {  // resolved here, or the option went off meanwhile
        if (resolve) host = Resolve(host);
        csv.Write(records.substr(unwritten, line.record.begin - unwritten));
        WriteRecordWithHost(host, line.record.in(batch.csv).substr(line.rest), csv);
        unwritten = line.record.begin + line.record.size;
      }
      ShowEntry(line.time.in(batch.texts), host);
      ++context_.report.log_entries;
    }
    csv.Write(records.substr(unwritten));
  }

  // The sites are counted up to kCountedSites, letter case and port ignored.
  void NoteSite(std::string_view site) {
    if (site.empty() || sites_.size() >= static_cast<size_t>(kCountedSites)) return;
    if (sites_.insert(AsciiLower(site)).second) context_.report.sites = std::ssize(sites_);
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

  // The record with `host` in place of the one the worker wrote; `rest` ends with CR LF.
  void WriteRecordWithHost(std::string_view host, std::string_view rest, RenewedFile& csv) {
    csv.Write("\"");
    csv.Write(context_.codec.Encoded(host, encoded_));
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
  const NameResolution* names_ = nullptr;  // for the workers, while they convert
  UnknownHosts* unknown_ = nullptr;
  // The pass has stopped converting and gathers the unknown hosts; the workers read it.
  std::atomic<bool> gathering_ = false;
  std::string resolved_, status_, encoded_;
  std::unordered_set<std::string> sites_;
};

// A batch of the normalised log's lines and the hosts of its entries, cut by a worker.
struct HostsBatch : LogPieceBatch {
  std::vector<TextPiece> hosts;  // in `texts`, UTF-8
  std::string texts;
};

// Cuts the batch's lines for their hosts, leaving out those that `names` knows already and the
// lines of sites other than `vhosts` name. A line that begins with a known address needs no
// cut: were it an entry, that would be its host (a vhost_combined line begins with its site).
void CutHosts(const TextCodec& shared_codec, const std::vector<std::string>& vhosts,
              const NameResolution& names, HostsBatch& batch) {
  std::optional<TextCodec> own_codec;
  const TextCodec& codec = WorkerCodec(shared_codec, own_codec);
  batch.hosts.clear();
  batch.texts.clear();
  std::string decoded, known;
  for (size_t i = 0; i < batch.size(); ++i) {
    std::string_view line = batch.line(i);
    if (IsBlankLine(line)) continue;
    line = codec.Decoded(line, decoded);
    if (names.KnowsAddress(line.substr(0, line.find(' ')))) continue;
    LogLine cut;
    if (!CutLogLineOfAnyFormat(line, cut).empty() || IsLeftOut(cut, vhosts)) continue;
    std::string_view host = WithoutEmptyQuotes(cut.fields.host);
    if (!names.KnownHostName(host, known)) {
      batch.hosts.push_back(TextPiece::Append(batch.texts, host));
    }
  }
}

// The hosts of the log's lines, as the conversion will read them, in order. The first pass over
// the log is the log's first reading, and counts its normalised lines into `lines`.
LogHosts LogFileHosts(LogFiles& logs, const StageContext& context, std::optional<int64_t>& lines) {
  return [&logs, &context, &lines](const HostVisitor& visit) {
    const TextCodec& codec = context.codec;
    const NameResolution& names = *context.name_resolution;
    const std::vector<std::string>& vhosts = context.vhosts;
    int64_t count = 0;
    ProcessNormalisedLog<HostsBatch>(
        logs, !lines.has_value(), context.worker_threads,
        [&codec, &vhosts, &names](HostsBatch& batch) { CutHosts(codec, vhosts, names, batch); },
        [&visit, &count](HostsBatch& batch) {
          count += static_cast<int64_t>(batch.size());
          for (const TextPiece& host : batch.hosts) visit(host.in(batch.texts));
        });
    lines = count;
  };
}

// access.tmp, a normalised copy of the log, is no file of this stage: one left in the directory
// is removed by every run.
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
void RelocateSkippedLines(const LogFiles& logs, SkippedEntries& skipped) {
  if (skipped.runs.empty()) return;
  std::vector<int64_t> normalised_lines;
  for (const SkippedEntries::Run& run : skipped.runs) normalised_lines.push_back(run.first_line);
  skipped.Relocate(LogPlacesOfNormalisedLines(logs, normalised_lines));
}

// Each file once, even when the log names it twice.
void NoteTrailingGarbage(const LogFiles& logs, std::vector<std::string>& names) {
  for (size_t i = 0; i < logs.size(); ++i) {
    if (logs.trailing_garbage(i) &&
        std::find(names.begin(), names.end(), logs.name(i)) == names.end()) {
      names.push_back(logs.name(i));
    }
  }
}

// When the names of the whole cache are in memory, the conversion begins at once, as without
// the option: a log whose addresses are all cached is read twice, like any other. At the first
// host that is to be asked about, it turns into the pass over the hosts, from that line on: the
// lines before it had none. The report and the item bar then start again for the conversion
// after the lookups.
//
// Otherwise the item bar's Max is the log's line count, which the pass over the hosts gives (or
// a count of its own when the name resolution did not want them). The lines' names come from
// the name cache inside one transaction: a query outside any takes and drops the file's lock
// each time.
void ConvertResolving(Database& db, LogFiles& logs, StageContext& context, ItemLoop& loop,
                      Converter& converter) {
  NameResolution& resolution = *context.name_resolution;
  if (resolution.Preload()) {
    loop.SetMax(CountNormalisedLines(logs, context.worker_threads));
    const RunReport before = context.report;
    UnknownHosts unknown;
    if (converter.Run(logs, &resolution, &unknown)) {
      resolution.Finish();
      return;
    }
    context.report = before;
    loop.Restart();
    resolution.Prepare(
        [&unknown](const HostVisitor& visit) {
          for (const std::string& host : unknown.hosts()) visit(host);
        },
        context.progress);
  } else {
    std::optional<int64_t> lines;
    resolution.Prepare(LogFileHosts(logs, context, lines), context.progress);
    if (!lines) lines = CountNormalisedLines(logs, context.worker_threads);
    loop.SetMax(*lines);
  }
  Transaction names(db);
  converter.Run(logs, &resolution);
  names.Commit();
  resolution.Finish();
}

void ConvertStreaming(LogFiles& logs, int threads, ItemLoop& loop, Converter& converter) {
  loop.SetMax(CountNormalisedLines(logs, threads));
  converter.Run(logs);
}

}  // namespace

std::string VhostName(std::string_view given) {
  const size_t colon = given.rfind(':');
  if (colon != std::string_view::npos &&
      given.find_first_not_of("0123456789", colon + 1) == std::string_view::npos) {
    given = given.substr(0, colon);
  }
  return AsciiLower(given);
}

void ConvertLogToCsv(Database& db, StageContext& context) {
  Progress& progress = context.progress;
  ItemLoop loop = ItemLoop::CountedLater(progress);
  progress.SetStatus("ログを読み込み中...");
  TmpFileRemoval tmp_removal(context.File(kTmpFileName));
  StandardInputCopy standard_input(context.File(kStandardInputFileName));
  // Every file checked before anything is written.
  LogFiles logs(LogInputs(context, standard_input));
  Converter converter(context, loop);
  if (context.name_resolution && context.ResolveHostNames()) {
    ConvertResolving(db, logs, context, loop, converter);
  } else {
    ConvertStreaming(logs, context.worker_threads, loop, converter);
  }
  RelocateSkippedLines(logs, context.report.log_lines);
  NoteTrailingGarbage(logs, context.report.gzip_trailing_garbage);
  if (context.name_resolution) {
    context.report.unresolved_addresses = context.name_resolution->FailedLookups();
    context.report.name_server_silent = context.name_resolution->NameServerSilent();
  }
  loop.EndKeepingStatus();
}

}  // namespace movrel
