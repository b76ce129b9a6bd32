// Stage 3. Every distinct host of the store gives one hosttmp row: the host as stored, its
// reversed labels with a trailing "." (so a domain's hosts are one prefix range) and its nine
// rightmost labels. The hosts and their figures (entries, first and last time) come from the host
// summary, which is kept up to date as entries are stored; hosts the summary marks stale are
// recomputed first. So the stage reads no entry of the store unless an owner changed some, and
// its cost follows the number of hosts, not of entries. logtime stays null: a host's times are
// in the summary, where stage 6 reads them.
//
// An empty host is kept, with revhost "." and nine empty labels. A host with more labels than
// columns keeps its nine rightmost ones; revhost still holds the whole name.
//
// The rows arrive in host order, which is not revhost order, so keeping the revhost index up to
// date row by row would be a random insertion each time. The index is dropped for the fill and
// built again afterwards in one sorted pass, inside the same transaction.
#include "domains/host_table.h"

#include "domains/reverse_labels.h"
#include "store/host_summary.h"
#include "store/schema.h"

namespace movrel {
namespace {

constexpr char kHostsQuery[] = "select host from hostsummary order by host";
constexpr int kLabelColumns = 9;

const std::vector<std::string> kHostColumns = {"host", "revhost", "dom1", "dom2", "dom3", "dom4",
                                               "dom5", "dom6",    "dom7", "dom8", "dom9"};

class HostTableWriter {
 public:
  explicit HostTableWriter(Database& db) : rows_(db, "hosttmp", kHostColumns) {}

  void Add(std::string_view host) {
    const std::string revhost = ReverseLabels(host) + ".";
    const std::vector<std::string_view> labels = LabelsFromRight(host);
    rows_.SetBorrowed(0, host);
    rows_.SetBorrowed(1, std::string_view(revhost));
    for (int k = 0; k < kLabelColumns; ++k) {
      rows_.SetBorrowed(2 + k,
                        k < static_cast<int>(labels.size()) ? labels[k] : std::string_view(""));
    }
    rows_.Store();
  }

 private:
  RowAppender rows_;
};

void FillHostTable(Database& db, Progress& progress, ItemLoop& loop) {
  HostTableWriter writer(db);
  std::string status;
  for (RecordSet hosts(db, kHostsQuery); !hosts.Eof(); hosts.MoveNext()) {
    std::string_view host = hosts.Text(0);
    writer.Add(host);
    loop.Advance();
    status.assign("ホスト情報抽出中(").append(host).append(")...");
    progress.SetStatus(status);
    progress.Yield();
  }
}

}  // namespace

void BuildHostTable(Database& db, StageContext& context) {
  Transaction transaction(db);
  db.Execute("delete from hosttmp");
  RefreshStaleHosts(db);
  ItemLoop loop(context.progress, db.QueryInteger("select count(*) from hostsummary"));
  db.Execute("drop index if exists hosttmp_revhost");
  FillHostTable(db, context.progress, loop);
  EnsureIndexes(db);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
