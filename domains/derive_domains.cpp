// Stage 4. Each distinct combination of the four rightmost labels is decided once; the rule
// table lives in domain_depth. A combination without a domain still advances the bar but leaves
// the status line as it was. The distinct combinations are read once, and their number is the
// item count: the query sorts all of hosttmp, so running it a second time only to count would
// double the stage's cost. There are far fewer combinations than entries (one per host at most).
#include "domains/derive_domains.h"

#include <array>
#include <vector>

#include "domains/domain_depth.h"

namespace movrel {
namespace {

std::string CombinationQuery() {
  std::string query;
  query += "select distinct dom1, dom2, dom3, dom4 ";
  query += "from hosttmp ";
  query += "order by dom1, dom2, dom3, dom4";
  return query;
}

using StoredCombination = std::array<std::string, 4>;

std::vector<StoredCombination> ReadCombinations(Database& db) {
  std::vector<StoredCombination> combinations;
  for (RecordSet rows(db, CombinationQuery()); !rows.Eof(); rows.MoveNext()) {
    combinations.push_back({std::string(rows.Text(0)), std::string(rows.Text(1)),
                            std::string(rows.Text(2)), std::string(rows.Text(3))});
  }
  return combinations;
}

void FillDomainTable(Database& db, const std::vector<StoredCombination>& combinations,
                     Progress& progress, ItemLoop& loop) {
  RowAppender domains(db, "domaintmp", {"domain"});
  std::string status;
  for (const StoredCombination& c : combinations) {
    if (std::optional<std::string> domain = DomainOf({c[0], c[1], c[2], c[3]})) {
      domains.Set(0, std::string_view(*domain));
      domains.Store();
      status.assign("ホスト情報整形中(").append(*domain).append(")...");
      progress.SetStatus(status);
    }
    progress.Yield();
    loop.Advance();
  }
}

}  // namespace

void DeriveDomains(Database& db, StageContext& context) {
  Transaction transaction(db);
  db.Execute("delete from domaintmp");
  const std::vector<StoredCombination> combinations = ReadCombinations(db);
  ItemLoop loop(context.progress, static_cast<int64_t>(combinations.size()));
  FillDomainTable(db, combinations, context.progress, loop);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
