// The merge compares only the new entries with the store. accesslog is kept distinct over all
// nine columns, so the union of old and new entries without duplicates is the store plus every
// new entry that no stored row equals. The cost of a run thus grows with the new log, not with
// the store. A store keyed on all nine columns (every file made by --init) refuses an equal
// entry in the insert itself. Any other store is asked first: its index on (logtime,
// remotehost) narrows the candidates to a handful, and "is" compares all nine columns exactly,
// nulls included, as "select distinct" would. Each kind of store has a writer of its own
// (EntryWriter below), chosen once per merge.
//
// Worker threads read the lines back into entries; the thread that drives the run is the one
// writer, and before it inserts a batch it reads the batch's time span of a keyed store in one
// range, so that entries already stored (all of them on a repeat run) cost no insert at all.
//
// A keyed store remembers the access.csv it merged last (store/merged_prefix.h). While it has
// lost no row since, every record of that file is stored, so the records of the part of this
// file that holds exactly the same bytes are neither looked up nor inserted: they count as
// refused by the store, as they would be. When every line of that file was a record, they are
// not even read: the reader starts right after them. Only the keyed store remembers: its insert
// alone decides what is stored, and the same records meet the same rows again.
#include "merge/csv_to_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/error.h"
#include "base/stage.h"
#include "files/text_file.h"
#include "merge/csv_fingerprint.h"
#include "merge/csv_record.h"
#include "merge/host_figures.h"
#include "merge/merge_promises.h"
#include "merge/stored_entry_probe.h"
#include "store/merged_prefix.h"
#include "store/schema.h"
#include "workers/line_batches.h"

namespace movrel {
namespace {

// Two statements rather than one "insert ... where not exists": an insert that reads its own
// table makes SQLite gather the row in a temporary table first, which costs more than the rest.
std::string FindEqualEntry() {
  std::string conditions;
  for (int i = 0; i < kLogColumnCount; ++i) {
    if (i > 0) conditions += " and ";
    conditions.append(kLogColumns[i].name).append(" is ?").append(std::to_string(i + 1));
  }
  return "select 1 from accesslog where " + conditions + " limit 1";
}

std::string InsertEntry(bool unless_stored) {
  return std::string(unless_stored ? "insert or ignore" : "insert") + " into accesslog (" +
         LogColumnList() + ") values (" + LogColumnParameters() + ")";
}

// A batch of access.csv's lines as a worker read them back: for each line either why it is no
// record, or the entry as the store takes it (texts cut), its progress text and its key.
struct LoadBatch : LineBatch {
  struct Entry {
    bool is_record = false;
    bool known_stored = false;  // in the part of the file that the last merge read
    TextPiece problem;          // when it is no record
    TextPiece host, remote_log_name, remote_user, time, request, referrer, user_agent;
    int64_t status = 0, bytes_sent = 0;
    TextPiece status_text, key;
    size_t key_hash = 0;
    size_t host_hash = 0;  // HostTally::HostHash of the host as stored
    bool stored = false;   // set by the writer once it has stored the entry as a new one
  };
  std::vector<Entry> entries;
  std::string texts;
  std::string first_time, last_time;  // the span of the records' times
};

std::string_view Cut(std::string_view text) { return FirstChars(text, kLogTextLimit); }

std::string StatusText(const AccessRecord& record) {
  std::string status = "CSVから転送中(" + DisplayTime(record.time) + "/";
  status.append(record.host).append(")...");
  return status;
}

// Keeps the entry's values, as the store takes them, in the batch's `texts`.
void PrepareEntry(const AccessRecord& record, std::string& texts, LoadBatch::Entry& entry) {
  entry.is_record = true;
  entry.host = TextPiece::Append(texts, Cut(record.host));
  entry.host_hash = HostTally::HostHash(Cut(record.host));
  entry.remote_log_name = TextPiece::Append(texts, Cut(record.remote_log_name));
  entry.remote_user = TextPiece::Append(texts, Cut(record.remote_user));
  entry.time = TextPiece::Append(texts, record.time);
  entry.request = TextPiece::Append(texts, Cut(record.request));
  entry.status = record.status;
  entry.bytes_sent = record.bytes_sent;
  entry.referrer = TextPiece::Append(texts, Cut(record.referrer));
  entry.user_agent = TextPiece::Append(texts, Cut(record.user_agent));
  entry.status_text = TextPiece::Append(texts, StatusText(record));
}

void PrepareKnownEntry(const AccessRecord& record, std::string& texts, LoadBatch::Entry& entry) {
  entry.is_record = true;
  entry.known_stored = true;
  entry.status_text = TextPiece::Append(texts, StatusText(record));
}

// The entry's key, made from the record's own texts: appending pieces of `texts` to `texts`
// could read them after the buffer has moved.
void PrepareKey(const AccessRecord& record, std::string& texts, LoadBatch::Entry& entry) {
  const size_t begin = texts.size();
  for (std::string_view text :
       {Cut(record.host), Cut(record.remote_log_name), Cut(record.remote_user),
        std::string_view(record.time), Cut(record.request)}) {
    AppendKeyText(text, texts);
  }
  AppendKeyInteger(record.status, texts);
  AppendKeyInteger(record.bytes_sent, texts);
  AppendKeyText(Cut(record.referrer), texts);
  AppendKeyText(Cut(record.user_agent), texts);
  entry.key = {static_cast<uint32_t>(begin), static_cast<uint32_t>(texts.size() - begin)};
  entry.key_hash = KeyHash(entry.key.in(texts));
}

void NoteTimeSpan(std::string_view time, LoadBatch& batch) {
  if (batch.first_time.empty() || time < batch.first_time) batch.first_time = time;
  if (batch.last_time.empty() || time > batch.last_time) batch.last_time = time;
}

// What a worker does with a batch: read every line back into its entry; of a record on a line up
// to `known_through` (known to be stored) only what the item bar shows. Touches nothing but the
// batch.
void PrepareLoadBatch(const TextCodec& shared_codec, int64_t known_through, LoadBatch& batch) {
  std::optional<TextCodec> own_codec;
  const TextCodec& codec = WorkerCodec(shared_codec, own_codec);
  batch.entries.assign(batch.size(), {});
  batch.texts.clear();
  batch.first_time.clear();
  batch.last_time.clear();
  std::string decoded;
  for (size_t i = 0; i < batch.size(); ++i) {
    AccessRecord record;
    std::string problem = batch.too_long[i]
                              ? "is longer than 1 MiB"
                              : ReadCsvRecord(codec.Decoded(batch.line(i), decoded), record);
    if (!problem.empty()) {
      batch.entries[i].problem = TextPiece::Append(batch.texts, problem);
      continue;
    }
    if (batch.line_number(i) <= known_through) {
      PrepareKnownEntry(record, batch.texts, batch.entries[i]);
      continue;
    }
    PrepareEntry(record, batch.texts, batch.entries[i]);
    PrepareKey(record, batch.texts, batch.entries[i]);
    NoteTimeSpan(record.time, batch);
  }
}

// One insert of `rows` entries; their parameters follow one another, nine to an entry.
std::string InsertEntries(int rows) {
  std::string row = "(?";
  for (int i = 1; i < kLogColumnCount; ++i) row += ", ?";
  row += ")";
  std::string sql = "insert or ignore into accesslog (" + LogColumnList() + ") values ";
  for (int i = 0; i < rows; ++i) sql.append(i > 0 ? ", " : "").append(row);
  return sql;
}

// Binds the entry's nine values, without copies, to parameters `first` to `first` + 8.
void BindEntry(Statement& statement, int first, const LoadBatch::Entry& e,
               const std::string& texts) {
  const BoundValue values[] = {
      e.host.in(texts), e.remote_log_name.in(texts), e.remote_user.in(texts),
      e.time.in(texts), e.request.in(texts),         e.status,
      e.bytes_sent,     e.referrer.in(texts),        e.user_agent.in(texts)};
  for (const BoundValue& value : values) statement.BindBorrowed(first++, value);
}

// Each of these statements gets all its parameters bound again before it runs again.
void Execute(Statement& statement) {
  statement.Step();
  statement.ResetKeepingBindings();
}

// ---- the three kinds of store ----------------------------------------------------------------
//
// How the entries of a batch get into accesslog depends on the kind of store, fixed for the whole
// merge: keyed as made (KeyedAsMadeWriter), keyed but changed by an owner (KeyedChangedWriter),
// or without the key (UnkeyedWriter). Each kind is one writer; the merge knows only this
// interface.
class EntryWriter {
 public:
  virtual ~EntryWriter() = default;
  // Stores, in file order, the batch's records that are not known to be stored and that the store
  // does not hold yet, and marks each entry it stored as a new one (Entry::stored).
  virtual void StoreBatch(LoadBatch& batch) = 0;
};

// A store without the key (a file made by other means) refuses nothing itself: each entry is
// looked up first, through its index on (logtime, remotehost), and inserted when none is equal.
class UnkeyedWriter final : public EntryWriter {
 public:
  explicit UnkeyedWriter(Database& db)
      : db_(db), find_(db, FindEqualEntry()), insert_(db, InsertEntry(false)) {}

  void StoreBatch(LoadBatch& batch) override {
    for (LoadBatch::Entry& entry : batch.entries) {
      if (entry.is_record && !entry.known_stored) StoreOne(entry, batch.texts);
    }
  }

 private:
  void StoreOne(LoadBatch::Entry& entry, const std::string& texts) {
    BindEntry(find_, 1, entry, texts);
    const bool held = find_.Step();
    find_.Reset();
    if (held) return;
    BindEntry(insert_, 1, entry, texts);
    Execute(insert_);
    if (db_.Changes() > 0) entry.stored = true;
  }

  Database& db_;
  Statement find_, insert_;
};

// A store keyed on all nine columns refuses an equal entry in the insert itself. Before a batch
// goes in, the probe reads the batch's time span of the store in one range; the entries it shows
// to be new go in with one insert per few hundred rows, which spares SQLite most of its work per
// statement (a batch's last few go in halving sizes: 256, 128, ..., 1, each size one prepared
// statement). Such an insert must store every one of its rows; the two keyed kinds differ only in
// how they make sure of that (StoreRows). A batch whose span the probe does not read goes in one
// entry at a time, each insert deciding alone.
class KeyedWriter : public EntryWriter {
 public:
  void StoreBatch(LoadBatch& batch) final {
    const std::string& texts = batch.texts;
    if (batch.first_time.empty() || !probe_.Load(batch.first_time, batch.last_time)) {
      for (LoadBatch::Entry& entry : batch.entries) {
        if (entry.is_record && !entry.known_stored) StoreOne(entry, texts);
      }
      return;
    }
    fresh_.clear();
    for (LoadBatch::Entry& entry : batch.entries) {
      if (entry.is_record && !entry.known_stored &&
          probe_.ClaimNew(entry.key.in(texts), entry.key_hash)) {
        fresh_.push_back(&entry);
      }
    }
    for (size_t done = 0; done < fresh_.size();) {
      size_t rows = kRowsPerInsert;
      while (done + rows > fresh_.size()) rows /= 2;
      if (rows == 1) {
        StoreOne(*fresh_[done], texts);
      } else {
        StoreRows(done, rows, texts);
      }
      done += rows;
    }
  }

 protected:
  explicit KeyedWriter(Database& db)
      : db_(db), probe_(db, kProbeLimit), insert_(db, InsertEntry(true)) {}

  // Stores fresh_[first] and the `rows` - 1 entries after it, which the probe found new; `rows`
  // is a power of two from 2 to kRowsPerInsert.
  virtual void StoreRows(size_t first, size_t rows, const std::string& texts) = 0;

  // Binds those entries to the insert of `rows` rows and runs it; the number of rows it stored.
  int64_t InsertRows(size_t first, size_t rows, const std::string& texts) {
    Statement& insert = InsertOf(rows);
    for (size_t row = 0; row < rows; ++row) {
      BindEntry(insert, 1 + static_cast<int>(row) * kLogColumnCount, *fresh_[first + row], texts);
    }
    Execute(insert);
    return db_.Changes();
  }

  // Adds the entry unless the store refuses it as equal to one it holds.
  void StoreOne(LoadBatch::Entry& entry, const std::string& texts) {
    BindEntry(insert_, 1, entry, texts);
    Execute(insert_);
    if (db_.Changes() > 0) entry.stored = true;
  }

  void MarkStored(size_t first, size_t rows) {
    for (size_t i = first; i < first + rows; ++i) fresh_[i]->stored = true;
  }

  Database& db_;
  std::vector<LoadBatch::Entry*> fresh_;  // the batch's entries that the probe found new

 private:
  // A span of the store more than this many times a batch's lines is not probed.
  static constexpr size_t kProbeLimit = 4 * kBatchLines;
  static constexpr size_t kRowsPerInsert = 256;  // a power of two

  // The insert of `rows` entries, a power of two from 2 to kRowsPerInsert.
  Statement& InsertOf(size_t rows) {
    std::optional<Statement>& insert = inserts_[std::countr_zero(rows)];
    if (!insert) insert.emplace(db_, InsertEntries(static_cast<int>(rows)));
    return *insert;
  }

  StoredEntryProbe probe_;
  Statement insert_;  // of one entry, "insert or ignore"
  // The inserts of 2, 4, ... kRowsPerInsert rows, by the power of two.
  std::array<std::optional<Statement>, std::countr_zero(kRowsPerInsert) + 1> inserts_;
};

// A keyed store as this program makes it (StoreIsAsMade) cannot refuse a row the probe found new:
// its key compares exactly as the probe does. Should it all the same, the run fails and its
// transaction rolls back, rather than count entries wrong.
class KeyedAsMadeWriter final : public KeyedWriter {
 public:
  explicit KeyedAsMadeWriter(Database& db) : KeyedWriter(db) {}

 private:
  void StoreRows(size_t first, size_t rows, const std::string& texts) override {
    if (InsertRows(first, rows, texts) != static_cast<int64_t>(rows)) {
      throw Error(ErrorKind::kDatabase, db_.file_name(),
                  "accesslog refused an entry that it does not hold");
    }
    MarkStored(first, rows);
  }
};

// Any other keyed store may find two of the probe's new entries equal after all (a store made by
// other means may compare texts ignoring case, or an owner's trigger or index refuse rows). So
// each many-row insert runs inside a savepoint: when it stored fewer rows it is undone and its
// rows go in one by one, so that the entries counted as new are exactly those stored. The
// savepoint has a price: SQLite copies every page the insert changes to a statement journal
// first, which is why a store as made goes without.
class KeyedChangedWriter final : public KeyedWriter {
 public:
  explicit KeyedChangedWriter(Database& db)
      : KeyedWriter(db),
        savepoint_(db, "savepoint rows"),
        rollback_(db, "rollback to rows"),
        release_(db, "release rows") {}

 private:
  void StoreRows(size_t first, size_t rows, const std::string& texts) override {
    Execute(savepoint_);
    const bool all_stored = InsertRows(first, rows, texts) == static_cast<int64_t>(rows);
    if (!all_stored) Execute(rollback_);
    Execute(release_);
    if (all_stored) return MarkStored(first, rows);
    for (size_t i = first; i < first + rows; ++i) StoreOne(*fresh_[i], texts);
  }

  Statement savepoint_, rollback_, release_;
};

// The writer for the store as it stands: `keyed` as StoreIsKeyed tells, `as_made` as
// StoreIsAsMade (which implies keyed).
std::unique_ptr<EntryWriter> WriterFor(Database& db, bool keyed, bool as_made) {
  if (!keyed) return std::make_unique<UnkeyedWriter>(db);
  if (as_made) return std::make_unique<KeyedAsMadeWriter>(db);
  return std::make_unique<KeyedChangedWriter>(db);
}

// ---- the merge -------------------------------------------------------------------------------

// Workers read the lines back; this thread has the writer store the entries in file order and
// drives the item bar, one item per line.
class Loader {
 public:
  Loader(StageContext& context, ItemLoop& loop, EntryWriter& writer, HostFigures& figures)
      : context_(context),
        progress_(context.progress),
        loop_(loop),
        writer_(writer),
        figures_(figures) {}

  // Merges the lines of `csv` still to read; those up to line `known_through` hold records known
  // to be stored. The `records_before` records before the lines still to read were passed over.
  void Run(LineReader& csv, int64_t known_through, int64_t records_before) {
    records_ = records_before;
    const TextCodec& codec = context_.codec;
    ProcessAndRecycleLineBatches<LoadBatch>(
        csv, context_.worker_threads,
        [&codec, known_through](LoadBatch& batch) {
          PrepareLoadBatch(codec, known_through, batch);
        },
        [this](LoadBatch& batch) { LoadBatchEntries(batch); },
        [this](const LoadBatch& batch) { TallyStored(batch, figures_); });
  }

  // The records of the whole file, those passed over included, once Run has returned.
  int64_t records() const { return records_; }

 private:
  void LoadBatchEntries(LoadBatch& batch) {
    writer_.StoreBatch(batch);
    figures_.KeepBounded();
    for (size_t i = 0; i < batch.size(); ++i) {
      loop_.Advance();
      const LoadBatch::Entry& entry = batch.entries[i];
      if (entry.is_record) {
        ++records_;
        if (entry.known_stored) ++context_.report.known_stored_records;
        if (entry.stored) ++context_.report.new_entries;
        NoteMerged(batch.line_number(i), entry.stored);
        progress_.SetStatus(entry.status_text.in(batch.texts));
      } else {
        context_.report.csv_records.Note(batch.line_number(i), entry.problem.in(batch.texts));
      }
      progress_.Yield();
    }
  }

  // Until the first new entry, an entry the store refuses was there before this run (an equal
  // entry earlier in this run would have been new): the log up to it was read by an earlier run.
  void NoteMerged(int64_t line_number, bool stored) {
    if (stored) {
      seen_new_entry_ = true;
    } else if (!seen_new_entry_) {
      context_.report.held_through_record = line_number;
    }
  }

  // Adds the entries of `batch` that the writer stored to the host figures. Runs on a worker, as
  // the batch is recycled: finding each entry's host among thousands is a good part of what the
  // merge does per entry, and the writing thread is what a first run waits for.
  static void TallyStored(const LoadBatch& batch, HostFigures& figures) {
    const auto stored = [](const LoadBatch::Entry& entry) { return entry.stored; };
    if (std::none_of(batch.entries.begin(), batch.entries.end(), stored)) return;
    HostFigures::Loan loan(figures);
    RobotAgentMemo robots(figures.robots());
    for (const LoadBatch::Entry& entry : batch.entries) {
      if (entry.stored) {
        loan.tally().Add(entry.host.in(batch.texts), entry.time.in(batch.texts), entry.host_hash,
                         !robots.Matches(entry.user_agent.in(batch.texts)));
      }
    }
  }

  StageContext& context_;
  Progress& progress_;
  ItemLoop& loop_;
  EntryWriter& writer_;
  HostFigures& figures_;
  bool seen_new_entry_ = false;
  int64_t records_ = 0;
};

// The lines at the start of access.csv whose records are known to be stored: those of the file
// the last merge read, when this one begins with exactly its bytes; else none.
int64_t KnownStoredLines(const std::optional<MergedPrefix>& merged,
                         const CsvFingerprint& fingerprint) {
  if (!merged || merged->bytes <= 0 || !fingerprint.prefix_digest) return 0;
  return *fingerprint.prefix_digest == merged->digest ? merged->lines : 0;
}

// What this merge leaves for the next: the file it read, if no line of it can still grow. Else
// the file remembered before stays: its records are still stored (an empty access.csv, as after
// the log was rotated, or a gzip one changes nothing of that).
void RememberFile(Database& db, bool keyed, const CsvFingerprint& fingerprint, int64_t records) {
  if (!keyed) {
    ForgetMergedPrefix(db);
  } else if (fingerprint.bytes > 0 && fingerprint.rememberable) {
    RememberMergedPrefix(db, {fingerprint.bytes, fingerprint.lines, fingerprint.digest, records});
  }
}

// Passes over the lines of the file that the last merge read when every one of them was a
// record: their records are known to be stored, and nothing of them needs reading, so `csv`
// reads on after them. Returns how many lines it passed over. The report says what reading them
// would have: all were records the store held, none new.
int64_t PassOverKnownRecords(const std::optional<MergedPrefix>& merged, int64_t known_through,
                             LineReader& csv, RunReport& report) {
  if (known_through == 0 || merged->records != merged->lines) return 0;
  if (!csv.StartAfter(static_cast<uint64_t>(merged->bytes), merged->lines)) return 0;
  report.known_stored_records += merged->lines;
  report.held_through_record = merged->lines;
  return merged->lines;
}

}  // namespace

void LoadCsvIntoLog(Database& db, StageContext& context) {
  // The cache gives way to the host tallies (HostFigures::kTallyBytes) for the merge.
  const SmallerCache merging(db, kMergeCacheKibibytes);
  Transaction transaction(db);
  // The transaction's first statement writes (HostFigures drops the summary's triggers): one
  // that reads first could not wait for another writer to finish.
  HostFigures figures(db);  // the summary's triggers are off until figures.Write()
  const std::string reading = RecordReading(db, context.codec);
  db.Execute("delete from accesslogtmp");
  const bool keyed = StoreIsKeyed(db);
  const bool as_made = StoreIsAsMade(db);
  const std::optional<MergedPrefix> merged = keyed ? ReadMergedPrefix(db) : std::nullopt;
  const std::filesystem::path csv = context.File(kCsvFileName);
  const CsvFingerprint fingerprint =
      FingerprintCsv(csv, reading, merged ? merged->bytes : 0, context.worker_threads);
  const int64_t lines = fingerprint.reader_lines ? *fingerprint.reader_lines : CountLines(csv);
  const int64_t known_through = KnownStoredLines(merged, fingerprint);
  LineReader reader(csv);
  const int64_t passed = PassOverKnownRecords(merged, known_through, reader, context.report);
  ItemLoop loop(context.progress, lines - passed);
  const std::unique_ptr<EntryWriter> writer = WriterFor(db, keyed, as_made);
  Loader loader(context, loop, *writer, figures);
  loader.Run(reader, known_through, passed);
  db.Execute("delete from accesslogtmp");
  figures.Write();
  RememberFile(db, keyed, fingerprint, loader.records());
#ifndef NDEBUG
  AssertMergePromises(db, csv, context.codec);
#endif
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
