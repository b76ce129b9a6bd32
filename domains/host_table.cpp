// Stage 3. Every host whose figures changed since the last run and that still has entries gives
// one hosttmp row: the host as stored, its reversed labels with a trailing "." (so a domain's
// hosts are one prefix range) and its nine rightmost labels. The hosts and their figures
// (entries, first and last time) come from the host summary, which is kept up to date as entries
// are stored and marks or lists the hosts it changes (hostchanged, store/host_summary.h); hosts it
// marks stale are recomputed first. So the stage reads no entry of the store unless an owner
// changed some, and its cost follows the hosts that changed, not all of them. logtime stays null:
// a host's times are in the summary, where stage 6 reads them, over every host of a domain by the
// summary's revhost, which this stage writes for the hosts it meets.
//
// The mark of change moves from the summary to hosttmp here. The hosts that stage 2 listed in
// hostchanged (the marked ones join them there) go into hosttmp and the list is emptied, so the
// summary rows of a run's many known hosts are not written again. The same update that writes a
// host's revhost clears its `changed`, so a marked host's row is written once per run, not once
// here and again at the end. A host without entries keeps its mark (stage 6 recomputes its domains
// from the summary's marks, and the run's last step removes its row). A run that fails after this
// stage leaves its hosts in hosttmp, and the next run marks them changed again before it empties
// the table, so their domains are recomputed then.
//
// A registry row that another program deleted or renamed may have to come back: the hosts in
// the range of its name (without leading dots, which no host's range holds) are marked changed
// first, so that stage 4 derives their domains again.
//
// An empty host is kept, with revhost "." and nine empty labels. A host with more labels than
// columns keeps its nine rightmost ones; revhost still holds the whole name.
//
// hosttmp has no index: stage 4 reads it once into a sort, and stage 6 sorts its hosts by revhost
// only when few hosts changed. When most hosts changed (a first run), the summary's indexes on
// revhost and on the changed hosts are dropped for the update and built again afterwards in one
// sorted pass each, inside the same transaction, rather than taking the hosts one random
// insertion at a time. When fewer than half but still many are marked (an owner's edit of many
// entries, say), only the index of the changed hosts goes, for clearing the marks in one pass
// along the summary.
#include "domains/host_table.h"

#include "domains/domain_stats.h"
#include "domains/reverse_labels.h"
#include "store/host_summary.h"
#include "store/schema.h"

namespace movrel {
namespace {

// In host order either way: through the index of the changed hosts when they are few, along the
// whole table (kept in host order) when they are most of it and that index is gone.
constexpr char kChangedHosts[] = "select host, hits from hostsummary where changed order by host";
// The same for the hosts that stage 2 listed, the marked ones among them: the list in its own
// order, which is the summary's.
constexpr char kListedHosts[] =
    "select s.host, s.hits from hostchanged c join hostsummary s on s.host = c.host"
    " order by c.host";
constexpr char kListMarkedHosts[] =
    "insert or ignore into hostchanged (host) select host from hostsummary where changed";
constexpr int kLabelColumns = 9;

const std::vector<std::string> kHostColumns = {"host", "revhost", "dom1", "dom2", "dom3", "dom4",
                                               "dom5", "dom6",    "dom7", "dom8", "dom9"};

// The summary's revhost of every host of hosttmp, and its mark cleared (the hosts of hosttmp
// come in host order, so each statement walks the summary from one end to the other). When few
// hosts changed, a host met in an earlier run has its revhost already: only its mark is cleared,
// which leaves the two indexes on revhost as they are. When most changed, those indexes are
// gone for the update, and one statement does both.
constexpr char kWriteSummaryRevhost[] =
    "update hostsummary set revhost = t.revhost, changed = 0 from hosttmp t"
    " where hostsummary.host = t.host";
constexpr char kWriteChangedSummaryRevhost[] =
    "update hostsummary set revhost = t.revhost, changed = 0 from hosttmp t"
    " where hostsummary.host = t.host and hostsummary.revhost is not t.revhost";
// The marked hosts with entries, the ones that FillHostTable puts into hosttmp (read the way it
// reads their count of entries): through the index of the changed hosts, or with that index off
// along the whole table.
constexpr char kClearSummaryMarks[] =
    "update hostsummary set changed = 0 where changed and cast(hits as integer) > 0";

// From about this share of the hosts on, clearing the marks in one pass along the summary and
// making its index of the changed hosts anew (then nearly empty) is quicker than one lookup and
// one index removal per host: at 300,000 hosts of which a quarter were marked, 0.15 s against
// 0.23 s.
constexpr int64_t kClearAlongTableShare = 5;

class HostTableWriter {
 public:
  explicit HostTableWriter(Database& db) : rows_(db, "hosttmp", kHostColumns) {}

  void Add(std::string_view host) {
    revhost_.assign(ReverseLabels(host)).append(".");
    const std::vector<std::string_view> labels = LabelsFromRight(host);
    rows_.SetBorrowed(0, host);
    rows_.SetBorrowed(1, std::string_view(revhost_));
    for (int k = 0; k < kLabelColumns; ++k) {
      rows_.SetBorrowed(2 + k,
                        k < static_cast<int>(labels.size()) ? labels[k] : std::string_view(""));
    }
    rows_.Store();
  }

 private:
  RowAppender rows_;
  std::string revhost_;
};

// The hosts a failed run left in hosttmp count as changed again; then the table is emptied.
void TakeBackLeftOverHosts(Database& db) {
  if (db.QueryInteger("select exists (select 1 from hosttmp)") == 0) return;
  db.Execute(
      "update hostsummary set changed = 1 where not changed"
      " and host in (select host from hosttmp where host is not null)");
  db.Execute("delete from hosttmp");
}

// The hosts a lost registry name may have come from count as changed.
void ReviveLostDomains(Database& db) {
  Statement mark(db,
                 "update hostsummary set changed = 1 where revhost >= ?1 collate nocase"
                 " and revhost < ?2 collate nocase and not changed");
  for (RecordSet lost(db, "select domain from domainlost where domain is not null"); !lost.Eof();
       lost.MoveNext()) {
    std::string_view name = lost.Text(0);
    while (name.starts_with('.')) name.remove_prefix(1);
    if (name.empty()) {
      db.Execute("update hostsummary set changed = 1 where not changed");
      break;
    }
    const std::string prefix = HostPrefix(name), bound = PrefixUpperBound(prefix);
    mark.Bind({std::string_view(prefix), std::string_view(bound)});
    mark.Step();
    mark.Reset();
  }
  db.Execute("delete from domainlost");
}

void FillHostTable(Database& db, Progress& progress, ItemLoop& loop, bool listed) {
  HostTableWriter writer(db);
  std::string status;
  for (RecordSet hosts(db, listed ? kListedHosts : kChangedHosts); !hosts.Eof(); hosts.MoveNext()) {
    std::string_view host = hosts.Text(0);
    if (hosts.Integer(1) > 0) writer.Add(host);
    loop.Advance();
    status.assign("ホスト情報抽出中(").append(host).append(")...");
    progress.SetStatus(status);
    progress.Yield();
  }
}

}  // namespace

void BuildHostTable(Database& db, StageContext& context) {
  Transaction transaction(db);
  // Every write to the summary here is the program's own (see store/host_summary.h).
  DropSummaryEditTriggers(db);
  TakeBackLeftOverHosts(db);
  // An index of older versions, which the stages no longer read.
  db.Execute("drop index if exists hosttmp_revhost");
  ReviveLostDomains(db);
  RefreshStaleHosts(db, context.worker_threads);
  const int64_t marked = db.QueryInteger("select count(*) from hostsummary where changed");
  const bool listed = db.QueryInteger("select exists (select 1 from hostchanged)") != 0;
  if (listed && marked > 0) db.Execute(kListMarkedHosts);
  const int64_t changed = listed ? db.QueryInteger("select count(*) from hostchanged") : marked;
  ItemLoop loop(context.progress, changed);
  // Counted only as far as the choices below need.
  const int64_t hosts = CountHostSummaryUpTo(db, kClearAlongTableShare * changed + 1);
  const bool most = 2 * changed >= hosts;
  if (most) {
    DropHostSummaryIndexes(db);
    DropChangedHostsIndex(db);
  }
  FillHostTable(db, context.progress, loop, listed);
  if (most) {
    db.Execute(kWriteSummaryRevhost);
    EnsureHostSummaryIndexes(db);
  } else {
    db.Execute(kWriteChangedSummaryRevhost);
    // Many marks are cleared along the table, with the index of the changed hosts made anew.
    const bool along_table = kClearAlongTableShare * marked >= hosts;
    if (along_table) DropChangedHostsIndex(db);
    if (marked > 0) db.Execute(kClearSummaryMarks);
    if (along_table) EnsureHostSummaryIndexes(db);
  }
  if (listed) db.Execute("delete from hostchanged");
  CreateSummaryEditTriggers(db);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
