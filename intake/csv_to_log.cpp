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
  Loader(Database& db, StageContext& context, ItemLoop& loop, bool keyed)
      : db_(db),
        context_(context),
        progress_(context.progress),
        loop_(loop),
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
    Store(record);
    status_.assign("CSVから転送中(")
        .append(DisplayTime(record.time))
        .append("/")
        .append(record.host)
        .append(")...");
    progress_.SetStatus(status_);
    progress_.Yield();
  }

  // Adds the entry unless the store holds an equal one already.
  void Store(const AccessRecord& r) {
    const std::initializer_list<BoundValue> values = {Cut(r.host),        Cut(r.remote_log_name),
                                                      Cut(r.remote_user), std::string_view(r.time),
                                                      Cut(r.request),     r.status,
                                                      r.bytes_sent,       Cut(r.referrer),
                                                      Cut(r.user_agent)};
    if (find_) {
      find_->BindBorrowed(values);
      bool stored = find_->Step();
      find_->Reset();
      if (stored) return;
    }
    insert_.BindBorrowed(values);
    insert_.Step();
    insert_.Reset();
    context_.report.new_entries += db_.Changes();
  }

  static std::string_view Cut(std::string_view text) { return FirstChars(text, kLogTextLimit); }

  Database& db_;
  StageContext& context_;
  Progress& progress_;
  ItemLoop& loop_;
  std::optional<Statement> find_;  // only for a store without the key
  Statement insert_;
  std::string decoded_, status_;
};

}  // namespace

void LoadCsvIntoLog(Database& db, StageContext& context) {
  Transaction transaction(db);
  db.Execute("delete from accesslogtmp");
  int64_t lines = CountLines(context.File(kCsvFileName));
  ItemLoop loop(context.progress, lines);
  Loader loader(db, context, loop, StoreIsKeyed(db));
  loader.Run();
  db.Execute("delete from accesslogtmp");
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
