// The merge compares only the new entries with the store. accesslog is kept distinct over all
// nine columns, so the union of old and new entries without duplicates is the store plus every
// new entry that no stored row equals. The cost of a run thus grows with the new log, not with
// the store. A store keyed on all nine columns (every file made by --init) refuses an equal
// entry in the insert itself. Any other store is asked first: its index on (logtime,
// remotehost) narrows the candidates to a handful, and "is" compares all nine columns exactly,
// nulls included, as "select distinct" would.
#include "intake/csv_to_log.h"

#include <optional>

#include "base/date_time.h"
#include "base/text_file.h"
#include "intake/csv_record.h"
#include "intake/log_to_csv.h"
#include "store/host_figures.h"
#include "store/schema.h"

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

class Loader {
 public:
  Loader(Database& db, StageContext& context, ItemLoop& loop, bool keyed, HostFigures& figures)
      : db_(db),
        context_(context),
        progress_(context.progress),
        loop_(loop),
        figures_(figures),
        insert_(db, InsertEntry(keyed)) {
    if (!keyed) find_.emplace(db, FindEqualEntry());
  }

  void Run() {
    LineReader csv(context_.File(kCsvFileName));
    std::string_view raw;
    while (csv.Next(raw)) {
      if (csv.last_line_too_long()) {
        loop_.Advance();
        context_.report.csv_records.Note(csv.line_number(), "is longer than 1 MiB");
        progress_.Yield();
      } else {
        LoadLine(raw, csv.line_number());
      }
    }
  }

 private:
  void LoadLine(std::string_view raw, int64_t line_number) {
    loop_.Advance();
    std::string_view line = context_.codec.Decoded(raw, decoded_);
    AccessRecord record;
    std::string problem = ReadCsvRecord(line, record);
    if (!problem.empty()) {
      context_.report.csv_records.Note(line_number, problem);
      progress_.Yield();
      return;
    }
    NoteMerged(line_number, Store(record));
    status_.assign("CSVから転送中(")
        .append(DisplayTime(record.time))
        .append("/")
        .append(record.host)
        .append(")...");
    progress_.SetStatus(status_);
    progress_.Yield();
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

  // Adds the entry unless the store holds an equal one already; returns whether it added it.
  bool Store(const AccessRecord& r) {
    const std::initializer_list<BoundValue> values = {Cut(r.host),        Cut(r.remote_log_name),
                                                      Cut(r.remote_user), std::string_view(r.time),
                                                      Cut(r.request),     r.status,
                                                      r.bytes_sent,       Cut(r.referrer),
                                                      Cut(r.user_agent)};
    if (find_) {
      find_->BindBorrowed(values);
      bool stored = find_->Step();
      find_->Reset();
      if (stored) return false;
    }
    insert_.BindBorrowed(values);
    insert_.Step();
    insert_.Reset();
    const int64_t added = db_.Changes();
    context_.report.new_entries += added;
    if (added == 1) figures_.Add(Cut(r.host), r.time);
    return added > 0;
  }

  static std::string_view Cut(std::string_view text) { return FirstChars(text, kLogTextLimit); }

  Database& db_;
  StageContext& context_;
  Progress& progress_;
  ItemLoop& loop_;
  HostFigures& figures_;
  std::optional<Statement> find_;  // only for a store without the key
  Statement insert_;
  bool seen_new_entry_ = false;
  std::string decoded_, status_;
};

}  // namespace

void LoadCsvIntoLog(Database& db, StageContext& context) {
  Transaction transaction(db);
  HostFigures figures(db);  // the summary's triggers are off until figures.Write()
  db.Execute("delete from accesslogtmp");
  int64_t lines = CountLines(context.File(kCsvFileName));
  ItemLoop loop(context.progress, lines);
  Loader loader(db, context, loop, StoreIsKeyed(db), figures);
  loader.Run();
  db.Execute("delete from accesslogtmp");
  figures.Write();
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
