// Stage 6. A domain's visits are the entries of the hosts whose revhost begins with its host
// prefix, letter case ignored; its first visit, last visit and count are the minimum, maximum and
// sum of those hosts' figures in the host summary. Instead of a pattern match per domain (which
// would scan the hosts and treat some characters as wildcards) the prefix becomes a range of the
// summary's index on revhost COLLATE NOCASE: from the prefix itself up to the prefix with its
// final "." raised to "/". Since every prefix ends in "." and "/" follows "." directly, the range
// holds exactly the texts that begin with the prefix.
//
// Only the rows whose figures may differ from what they hold are recomputed: the rows due in
// domainstale (added or edited since, store/registry_changes.h) and the rows of the hosts that
// changed (hosttmp, and the hosts without entries that the summary still marks). A changed host
// belongs to the rows whose domain, reversed, is its revhost up to one of its dots: one probe of
// the registry's name index per such prefix, and only for the prefixes the host does not share
// with the host before it in revhost order (hosttmp has no index, so its hosts go through one
// sort). When most hosts changed (a first run), every row is due instead, and the rows are read
// straight from the registry's name index.
//
// The rows are read (rowid, domain) in domain order while each is updated by its rowid: the
// update changes no column of the index the query walks.
#include "domains/domain_stats.h"

#include <optional>

#include "base/ascii.h"
#include "base/date_time.h"
#include "base/text_codec.h"
#include "domains/registry.h"
#include "domains/reverse_labels.h"
#include "store/database.h"
#include "store/host_summary.h"
#include "store/registry_changes.h"

namespace movrel {
namespace {

constexpr char kDueRows[] =
    "select rowid, domain from domain where rowid in (select id from domainstale)"
    " order by domain";
constexpr char kCountDueRows[] =
    "select count(*) from domain where rowid in (select id from domainstale)";
constexpr char kEveryRow[] = "select rowid, domain from domain order by domain";

size_t CommonPrefixIgnoringCase(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && AsciiLower(a[n]) == AsciiLower(b[n])) ++n;
  return n;
}

// Makes due the registry rows that changed hosts belong to, one host after another. Each prefix
// of a host's revhost that ends at a "." names the rows it belongs to; a prefix it shares with
// the host before it was looked up already.
class RowsOfHosts {
 public:
  explicit RowsOfHosts(Database& db)
      : rows_named_(db, "select rowid from domain where domain = ?1 collate nocase"),
        mark_(db, kMarkRegistryRowDue) {}

  void MarkRowsOf(std::string_view revhost) {
    for (size_t i = CommonPrefixIgnoringCase(revhost, previous_); i < revhost.size(); ++i) {
      if (revhost[i] != '.' || i == 0) continue;
      name_ = ReverseLabels(revhost.substr(0, i));
      rows_named_.BindBorrowed({std::string_view(name_)});
      while (rows_named_.Step()) {
        mark_.Bind({rows_named_.Integer(0)});
        mark_.Step();
        mark_.Reset();
      }
      rows_named_.Reset();
    }
    previous_.assign(revhost);
  }

 private:
  Statement rows_named_, mark_;
  std::string previous_, name_;
};

// The changed hosts are those of hosttmp and those the summary still marks: the hosts left
// without entries, which stage 3 keeps out of hosttmp. Every row is due when at least half the
// hosts changed.
bool EveryRowDue(Database& db) {
  const int64_t changed = db.QueryInteger(
      "select (select count(*) from hosttmp) + (select count(*) from hostsummary where changed)");
  return changed > 0 && 2 * changed >= CountHostSummaryUpTo(db, 2 * changed + 1);
}

// Makes due every registry row that a changed host belongs to; hosttmp's in revhost order, so
// that neighbours share their prefixes.
void MarkRowsOfChangedHosts(Database& db) {
  RowsOfHosts rows(db);
  {
    const SmallerCache sorting(db, kScanCacheKibibytes);
    for (RecordSet hosts(db, "select revhost from hosttmp order by revhost collate nocase");
         !hosts.Eof(); hosts.MoveNext()) {
      rows.MarkRowsOf(hosts.Text(0));
    }
  }
  std::string revhost;
  for (RecordSet hosts(db, "select host from hostsummary where changed"); !hosts.Eof();
       hosts.MoveNext()) {
    revhost.assign(ReverseLabels(hosts.Text(0))).append(".");
    rows.MarkRowsOf(revhost);
  }
}

class StatsWriter {
 public:
  explicit StatsWriter(Database& db)
      : update_(db,
                "update domain set firsttime = ?1, lasttime = ?2, counter = ?3 where rowid = ?4") {}

  void Store(int64_t rowid, const DomainVisits& visits) {
    update_.BindBorrowed({std::string_view(visits.firsttime), std::string_view(visits.lasttime),
                          visits.counter, rowid});
    update_.Step();
    update_.ResetKeepingBindings();
  }

 private:
  Statement update_;
};

// The host prefix of `domain` into `prefix`: each label from the right, lowered and followed by
// "." (for the empty domain, ".").
void AssignHostPrefix(std::string_view domain, std::string& prefix) {
  prefix.clear();
  size_t end = domain.size();
  while (true) {
    const size_t dot = end == 0 ? std::string_view::npos : domain.rfind('.', end - 1);
    for (size_t i = dot == std::string_view::npos ? 0 : dot + 1; i < end; ++i) {
      prefix += AsciiLower(domain[i]);
    }
    prefix += '.';
    if (dot == std::string_view::npos) return;
    end = dot;
  }
}

}  // namespace

const char DomainVisitQuery::kSql[] =
    "select min(firsttime) as firsttime, max(lasttime) as lasttime, sum(hits) as cnt"
    " from hostsummary where revhost >= ?1 collate nocase and revhost < ?2 collate nocase";

std::string HostPrefix(std::string_view domain) {
  std::string prefix;
  AssignHostPrefix(domain, prefix);
  return prefix;
}

std::string PrefixUpperBound(std::string_view prefix) {
  std::string bound(prefix);
  bound.back() = '/';
  return bound;
}

DomainVisitQuery::DomainVisitQuery(Database& db) : statement_(db, kSql) {}

DomainVisits DomainVisitQuery::Of(std::string_view domain) {
  DomainVisits visits;
  Into(domain, visits);
  return visits;
}

void DomainVisitQuery::Into(std::string_view domain, DomainVisits& visits) {
  visits.firsttime = kDefaultDateTime;
  visits.lasttime = kDefaultDateTime;
  visits.counter = 0;
  if (domain.empty()) return;
  AssignHostPrefix(domain, prefix_);
  bound_.assign(prefix_).back() = '/';
  statement_.BindBorrowed({std::string_view(prefix_), std::string_view(bound_)});
  if (statement_.Step()) {
    if (!statement_.IsNull(0)) visits.firsttime.assign(statement_.Text(0));
    if (!statement_.IsNull(1)) visits.lasttime.assign(statement_.Text(1));
    // A sum over no host is null, which reads as 0.
    visits.counter = statement_.Integer(2);
  }
  statement_.ResetKeepingBindings();
}

void UpdateDomainStats(Database& db, StageContext& context) {
  Progress& progress = context.progress;
  Transaction transaction(db);
  DropRegistryTriggers(db);
  const bool every_row = EveryRowDue(db);
  if (!every_row) MarkRowsOfChangedHosts(db);
  ItemLoop loop(progress, db.QueryInteger(every_row ? "select count(*) from domain" : kCountDueRows));
  DomainVisitQuery visits_of(db);
  StatsWriter writer(db);
  DomainVisits visits;
  std::string domain, status;
  // The due rows are sorted when the query opens on its first row; a small cache bounds that
  // sort's memory, and the lookups that follow have the whole cache again.
  std::optional<SmallerCache> sorting(std::in_place, db, kScanCacheKibibytes);
  RecordSet rows(db, every_row ? kEveryRow : kDueRows);
  sorting.reset();
  for (; !rows.Eof(); rows.MoveNext()) {
    const int64_t rowid = rows.Integer(0);
    domain.assign(rows.Text(1));
    visits_of.Into(domain, visits);
    writer.Store(rowid, visits);
    status.assign("最終アクセス日更新中(")
        .append(DisplayTime(visits.lasttime))
        .append("/")
        .append(domain)
        .append(")...");
    progress.SetStatus(status);
    progress.Yield();
    loop.Advance();
  }
  db.Execute("delete from domainstale");
  CreateRegistryTriggers(db);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
