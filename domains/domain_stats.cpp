// Stage 6. A domain's visits are the entries of the hosts whose revhost begins with its host
// prefix, letter case ignored; its first visit, last visit and count are the minimum, maximum and
// sum of those hosts' figures in the host summary. Instead of a pattern match per domain (which
// would scan hosttmp and treat some characters as wildcards) the prefix becomes a range of the
// index on revhost COLLATE NOCASE: from the prefix itself up to the prefix with its final "."
// raised to "/". Since every prefix ends in "." and "/" follows "." directly, the range holds
// exactly the texts that begin with the prefix. The index also holds the host, which leads to its
// summary row by that table's key.
//
// The registry is read (rowid, domain) in domain order before the first row is changed, and each
// row is then updated by its rowid.
#include "domains/domain_stats.h"

#include <vector>

#include "base/ascii.h"
#include "base/date_time.h"
#include "base/text_codec.h"
#include "domains/registry.h"
#include "domains/reverse_labels.h"

namespace movrel {
namespace {

struct RegistryRow {
  int64_t rowid;
  std::string domain;
};

std::vector<RegistryRow> ReadRegistry(Database& db) {
  std::vector<RegistryRow> rows;
  for (RecordSet set(db, "select rowid, domain from domain order by domain"); !set.Eof();
       set.MoveNext()) {
    rows.push_back({set.Integer(0), std::string(set.Text(1))});
  }
  return rows;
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
    "select min(s.firsttime) as firsttime, max(s.lasttime) as lasttime, sum(s.hits) as cnt"
    " from hosttmp h join hostsummary s on s.host = h.host"
    " where h.revhost >= ?1 collate nocase and h.revhost < ?2 collate nocase";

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
  const std::vector<RegistryRow> registry = ReadRegistry(db);
  ItemLoop loop(progress, static_cast<int64_t>(registry.size()));
  DomainVisitQuery visits_of(db);
  StatsWriter writer(db);
  for (const RegistryRow& row : registry) {
    const DomainVisits visits = visits_of.Of(row.domain);
    writer.Store(row.rowid, visits);
    progress.SetStatus("最終アクセス日更新中(" + DisplayTime(visits.lasttime) + "/" + row.domain +
                       ")...");
    progress.Yield();
    loop.Advance();
  }
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
