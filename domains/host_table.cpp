// Stage 3. Every stored entry gives one hosttmp row: the host as logged, its reversed labels with
// a trailing "." (so a domain's hosts are one prefix range) and its nine rightmost labels. An
// empty host is kept, with revhost "." and nine empty labels, so that hosttmp always holds
// exactly one row per accesslog row. A host with more labels than columns keeps its nine
// rightmost ones; revhost still holds the whole name.
//
// The rows arrive in host order, which is not revhost order, so keeping the revhost index up to
// date row by row would be a random insertion each time. The index is dropped for the fill and
// built again afterwards in one sorted pass, inside the same transaction.
#include "domains/host_table.h"

#include <cassert>

#include "domains/reverse_labels.h"
#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kEntriesQuery[] = "select remotehost, logtime from accesslog order by remotehost";
constexpr int kLabelColumns = 9;

const std::vector<std::string> kHostColumns = {"host", "revhost", "dom1", "dom2",
                                               "dom3", "dom4",    "dom5", "dom6",
                                               "dom7", "dom8",    "dom9", "logtime"};

class HostTableWriter {
 public:
  explicit HostTableWriter(Database& db) : rows_(db, "hosttmp", kHostColumns) {}

  void Add(std::string_view host, const BoundValue& logtime) {
    SplitHost(host);
    // Every value lives until Store, so none needs copying.
    rows_.SetBorrowed(0, std::string_view(host_));
    rows_.SetBorrowed(1, std::string_view(revhost_));
    for (int k = 0; k < kLabelColumns; ++k) {
      rows_.SetBorrowed(2 + k,
                        k < static_cast<int>(labels_.size()) ? labels_[k] : std::string_view(""));
    }
    rows_.SetBorrowed(2 + kLabelColumns, logtime);
    rows_.Store();
  }

 private:
  // The entries come in host order, so a host is split once for all of its entries in a row.
  void SplitHost(std::string_view host) {
    if (split_once_ && host == host_) return;
    host_.assign(host);
    revhost_ = ReverseLabels(host_) + ".";
    labels_ = LabelsFromRight(host_);
    split_once_ = true;
  }

  RowAppender rows_;
  bool split_once_ = false;
  std::string host_, revhost_;
  std::vector<std::string_view> labels_;  // point into host_
};

BoundValue LogtimeOf(const RecordSet& entries, int column) {
  if (entries.IsNull(column)) return nullptr;
  return entries.Text(column);
}

int64_t FillHostTable(Database& db, Progress& progress, ItemLoop& loop) {
  HostTableWriter writer(db);
  RecordSet entries(db, kEntriesQuery);
  const int host_column = entries.Column("remotehost");
  const int time_column = entries.Column("logtime");
  std::string status;
  for (; !entries.Eof(); entries.MoveNext()) {
    std::string_view host = entries.Text(host_column);
    writer.Add(host, LogtimeOf(entries, time_column));
    loop.Advance();
    status.assign("ホスト情報抽出中(").append(host).append(")...");
    progress.SetStatus(status);
    progress.Yield();
  }
  return loop.done();
}

}  // namespace

void BuildHostTable(Database& db, StageContext& context) {
  Transaction transaction(db);
  db.Execute("delete from hosttmp");
  // The same N as stepping through the entries query, without sorting the whole store twice.
  const int64_t entries = db.QueryInteger("select count(*) from accesslog");
  ItemLoop loop(context.progress, entries);
  db.Execute("drop index if exists hosttmp_revhost");
  const int64_t rows = FillHostTable(db, context.progress, loop);
  EnsureIndexes(db);
  assert(rows == entries);  // one hosttmp row per accesslog row
  (void)rows;
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
