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
// changed (hosttmp). A changed host belongs to the rows whose domain, reversed, is its revhost
// up to one of its dots: one probe of the registry's name index per such prefix, and only for
// the prefixes the host does not share with the host before it in revhost order. When most
// hosts changed (a first run), every row is due instead.
//
// The rows are read (rowid, domain) in domain order while each is updated by its rowid: the
// update changes no column of the index the query walks.
#include "domains/domain_stats.h"

#include "base/ascii.h"
#include "base/date_time.h"
#include "base/text_codec.h"
#include "domains/registry.h"
#include "domains/reverse_labels.h"
#include "store/registry_changes.h"

namespace movrel {
namespace {

constexpr char kDueRows[] =
    "select rowid, domain from domain where rowid in (select id from domainstale)"
    " order by domain";

size_t CommonPrefixIgnoringCase(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && AsciiLower(a[n]) == AsciiLower(b[n])) ++n;
  return n;
}

// Makes due every registry row that a host of hosttmp belongs to.
void MarkRowsOfChangedHosts(Database& db) {
  const int64_t changed = db.QueryInteger("select count(*) from hosttmp");
  if (changed == 0) return;
  if (2 * changed >= db.QueryInteger("select count(*) from hostsummary")) {
    db.Execute(
        "insert into domainstale (id) select rowid from domain"
        " where rowid not in (select id from domainstale)");
    return;
  }
  Statement rows_named(db, "select rowid from domain where domain = ?1 collate nocase");
  Statement mark(db, kMarkRegistryRowDue);
  std::string previous;
  for (RecordSet hosts(db, "select revhost from hosttmp order by revhost collate nocase");
       !hosts.Eof(); hosts.MoveNext()) {
    const std::string_view revhost = hosts.Text(0);
    for (size_t i = CommonPrefixIgnoringCase(revhost, previous); i < revhost.size(); ++i) {
      if (revhost[i] != '.' || i == 0) continue;
      const std::string name = ReverseLabels(revhost.substr(0, i));
      rows_named.Bind({std::string_view(name)});
      while (rows_named.Step()) {
        mark.Bind({rows_named.Integer(0)});
        mark.Step();
        mark.Reset();
      }
      rows_named.Reset();
    }
    previous.assign(revhost);
  }
}

std::string TimeOrDefault(const Statement& statement, int column) {
  if (statement.IsNull(column)) return kDefaultDateTime;
  return std::string(statement.Text(column));
}

class StatsWriter {
 public:
  explicit StatsWriter(Database& db)
      : update_(db,
                "update domain set firsttime = ?1, lasttime = ?2, counter = ?3 where rowid = ?4") {}

  void Store(int64_t rowid, const DomainVisits& visits) {
    update_.Bind({std::string_view(visits.firsttime), std::string_view(visits.lasttime),
                  visits.counter, rowid});
    update_.Step();
    update_.Reset();
  }

 private:
  Statement update_;
};

}  // namespace

const char DomainVisitQuery::kSql[] =
    "select min(firsttime) as firsttime, max(lasttime) as lasttime, sum(hits) as cnt"
    " from hostsummary where revhost >= ?1 collate nocase and revhost < ?2 collate nocase";

std::string HostPrefix(std::string_view domain) { return AsciiLower(ReverseLabels(domain)) + "."; }

std::string PrefixUpperBound(std::string_view prefix) {
  std::string bound(prefix);
  bound.back() = '/';
  return bound;
}

DomainVisitQuery::DomainVisitQuery(Database& db) : statement_(db, kSql) {}

DomainVisits DomainVisitQuery::Of(std::string_view domain) {
  if (domain.empty()) return {kDefaultDateTime, kDefaultDateTime, 0};
  const std::string prefix = HostPrefix(domain);
  const std::string bound = PrefixUpperBound(prefix);
  statement_.Bind({std::string_view(prefix), std::string_view(bound)});
  DomainVisits visits{kDefaultDateTime, kDefaultDateTime, 0};
  if (statement_.Step()) {
    // A sum over no host is null, which reads as 0.
    visits = {TimeOrDefault(statement_, 0), TimeOrDefault(statement_, 1), statement_.Integer(2)};
  }
  statement_.Reset();
  return visits;
}

void UpdateDomainStats(Database& db, StageContext& context) {
  Progress& progress = context.progress;
  Transaction transaction(db);
  DropRegistryTriggers(db);
  MarkRowsOfChangedHosts(db);
  ItemLoop loop(progress, db.QueryInteger("select count(*) from (" + std::string(kDueRows) + ")"));
  DomainVisitQuery visits_of(db);
  StatsWriter writer(db);
  for (RecordSet rows(db, kDueRows); !rows.Eof(); rows.MoveNext()) {
    const int64_t rowid = rows.Integer(0);
    const std::string domain(rows.Text(1));
    const DomainVisits visits = visits_of.Of(domain);
    writer.Store(rowid, visits);
    progress.SetStatus("最終アクセス日更新中(" + DisplayTime(visits.lasttime) + "/" + domain +
                       ")...");
    progress.Yield();
    loop.Advance();
  }
  db.Execute("delete from domainstale");
  CreateRegistryTriggers(db);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
