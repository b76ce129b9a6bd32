// Stage 6: every registered domain gets its first and last visit and its visit count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/stage.h"
#include "store/database.h"

namespace movrel {

// A domain's visits: the earliest and latest logtime of its hosts' entries ('YYYY-MM-DD
// HH:MM:SS', the default date-time when there is none) and the number of those entries.
struct DomainVisits {
  std::string firsttime;
  std::string lasttime;
  int64_t counter = 0;
};

// The host prefix of `domain`: its reversed labels followed by ".", in lower case (ASCII).
// The hosttmp rows whose revhost begins with it, ignoring ASCII case, are the domain's hosts.
std::string HostPrefix(std::string_view domain);

// Finds the visits of one domain after another with one prepared query over an index range of
// the host summary (revhost ignoring ASCII case) and its figures; every character of the prefix
// counts literally.
class DomainVisitQuery {
 public:
  explicit DomainVisitQuery(Database& db);

  // The visits of `domain`. An empty domain has no labels and so no visits.
  DomainVisits Of(std::string_view domain);
  // The same into `visits`, whose texts keep their storage from one domain to the next.
  void Into(std::string_view domain, DomainVisits& visits);

  // The statement, with ?1 the host prefix and ?2 its upper bound (see PrefixUpperBound).
  static const char kSql[];

 private:
  Statement statement_;
  std::string prefix_, bound_;
};

// `prefix` with its final "." replaced by "/", the next character: under the NOCASE order the
// texts t with prefix <= t < bound are exactly those that begin with `prefix`.
std::string PrefixUpperBound(std::string_view prefix);

// Stage 6: rewrites firsttime, lasttime and counter of every domain row whose figures may have
// changed (the rows due in domainstale and those the changed hosts belong to: the hosts of
// hosttmp and those the summary still marks changed), in ascending domain order, from the host
// summary's figures over all of the domain's hosts. Nothing else of a row changes; the other rows
// already hold what a recompute would give them.
void UpdateDomainStats(Database& db, StageContext& context);

}  // namespace movrel
