// The tests are written apart from the code whose work they check: their own queries, their own
// reading of access.csv, so that a fault in the merge does not hide itself.
#include "merge/merge_promises.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "files/text_file.h"
#include "merge/csv_fingerprint.h"
#include "merge/csv_record.h"
#include "merge/csv_to_log.h"
#include "store/host_summary.h"
#include "store/merged_prefix.h"
#include "store/schema.h"

namespace movrel {
namespace {

// The figures of every host of accesslog, the host as text with an absent one as empty text.
constexpr char kEntryFigures[] =
    "select coalesce(cast(remotehost as text), '') collate binary as host, count(*) as hits,"
    " min(cast(logtime as text)) as firsttime, max(cast(logtime as text)) as lasttime"
    " from accesslog group by 1";

// A host whose figures differ from its entries', or that has a row without being stale and
// without entries, or entries without a row; its figures both ways.
const std::string kSummaryFaults =
    std::string("with entries as (") + kEntryFigures +
    ") select e.host, e.hits, e.firsttime, e.lasttime, s.hits, s.firsttime, s.lasttime"
    " from entries e left join hostsummary s on s.host = e.host"
    " where s.host is null or (not s.stale and (s.hits is not e.hits"
    " or s.firsttime is not e.firsttime or s.lasttime is not e.lasttime))"
    " union all"
    " select s.host, 0, null, null, s.hits, s.firsttime, s.lasttime from hostsummary s"
    " where not s.stale and s.host not in (select host from entries)"
    " limit 1";

std::string Figures(const RecordSet& row, int first) {
  std::string figures = std::string(row.Text(first)) + " hits, ";
  figures += row.IsNull(first + 1) ? std::string("no time") : std::string(row.Text(first + 1));
  figures += " to ";
  figures += row.IsNull(first + 2) ? std::string("no time") : std::string(row.Text(first + 2));
  return figures;
}

std::string_view Cut(std::string_view text) { return FirstChars(text, kLogTextLimit); }

// A stored entry equal to the record, as the store compares (each column's collation).
std::string EqualEntry() {
  std::string conditions;
  for (int i = 0; i < kLogColumnCount; ++i) {
    if (i > 0) conditions += " and ";
    conditions.append(kLogColumns[i].name).append(" = ?").append(std::to_string(i + 1));
  }
  return "select 1 from accesslog where " + conditions + " limit 1";
}

void BindRecord(Statement& statement, const AccessRecord& record) {
  statement.Bind({Cut(record.host), Cut(record.remote_log_name), Cut(record.remote_user),
                  std::string_view(record.time), Cut(record.request), record.status,
                  record.bytes_sent, Cut(record.referrer), Cut(record.user_agent)});
}

// Whether accesslog has a trigger besides the summary's, which may refuse records on its own.
bool HasOwnersTrigger(Database& db) {
  for (RecordSet row(db,
                     "select sql from sqlite_schema where type = 'trigger'"
                     " and tbl_name = 'accesslog'");
       !row.Eof(); row.MoveNext()) {
    if (!IsHostSummaryTrigger(row.Text(0))) return true;
  }
  return false;
}

// Whether the record is stored, or else an insert of it would store nothing (tried in a
// savepoint that is undone; only where an owner's trigger may refuse it).
class StoredRecords {
 public:
  explicit StoredRecords(Database& db)
      : db_(db),
        find_(db, EqualEntry()),
        insert_(db, "insert or ignore into accesslog (" + LogColumnList() + ") values (" +
                        LogColumnParameters() + ")"),
        owners_trigger_(HasOwnersTrigger(db)) {}

  bool Hold(const AccessRecord& record) {
    BindRecord(find_, record);
    const bool found = find_.Step();
    find_.Reset();
    return found || (owners_trigger_ && !WouldStore(record));
  }

 private:
  bool WouldStore(const AccessRecord& record) {
    BindRecord(insert_, record);
    db_.Execute("savepoint merge_promise");
    bool stored = false;
    try {
      insert_.Step();
      stored = db_.Changes() > 0;
    } catch (...) {
      insert_.Reset();
      db_.Execute("rollback to merge_promise; release merge_promise");
      throw;
    }
    insert_.Reset();
    db_.Execute("rollback to merge_promise; release merge_promise");
    return stored;
  }

  Database& db_;
  Statement find_, insert_;
  bool owners_trigger_;
};

}  // namespace

std::string HostSummaryFault(Database& db) {
  RecordSet fault(db, kSummaryFaults);
  if (fault.Eof()) return {};
  const std::string host = "hostsummary: host '" + std::string(fault.Text(0)) + "' has ";
  if (fault.IsNull(4)) return host + "no row, its entries " + Figures(fault, 1);
  if (fault.Integer(1) == 0) return host + Figures(fault, 4) + " and no entries";
  return host + Figures(fault, 4) + ", its entries " + Figures(fault, 1);
}

std::string MergedPrefixFault(Database& db, const std::filesystem::path& csv,
                              const TextCodec& codec) {
  if (!StoreIsKeyed(db)) return {};  // its merge trusts no remembered file
  const std::optional<MergedPrefix> merged = ReadMergedPrefix(db);
  if (!merged || merged->bytes <= 0) return {};
  const CsvFingerprint fingerprint = FingerprintCsv(csv, RecordReading(db, codec), merged->bytes, 0);
  if (fingerprint.prefix_digest != merged->digest) return {};  // another file: not trusted
  StoredRecords stored(db);
  LineReader reader(csv);
  std::string_view line;
  std::string decoded;
  int64_t records = 0;
  while (reader.line_number() < merged->lines && reader.Next(line)) {
    AccessRecord record;
    if (reader.last_line_too_long() ||
        !ReadCsvRecord(codec.Decoded(line, decoded), record).empty()) {
      continue;
    }
    ++records;
    if (!stored.Hold(record)) {
      return "mergedcsv: the record on line " + std::to_string(reader.line_number()) +
             " of the remembered file is not stored";
    }
  }
  if (reader.line_number() != merged->lines || records != merged->records) {
    return "mergedcsv: the remembered file has " + std::to_string(merged->lines) + " lines and " +
           std::to_string(merged->records) + " records, its bytes " +
           std::to_string(reader.line_number()) + " lines and " + std::to_string(records) +
           " records";
  }
  return {};
}

void AssertMergePromises(Database& db, const std::filesystem::path& csv, const TextCodec& codec) {
  for (const std::string& fault : {HostSummaryFault(db), MergedPrefixFault(db, csv, codec)}) {
    if (fault.empty()) continue;
    std::fprintf(stderr, "movrel: a merge broke its promise: %s\n", fault.c_str());
    std::abort();
  }
}

}  // namespace movrel
