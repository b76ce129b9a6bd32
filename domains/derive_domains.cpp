// Stage 4. Each distinct combination of the four rightmost labels is decided once; the rule
// table lives in domain_depth. A combination without a domain still advances the bar but leaves
// the status line as it was.
#include "domains/derive_domains.h"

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

LabelCombination CombinationOf(const RecordSet& row) {
  return {row.Text(0), row.Text(1), row.Text(2), row.Text(3)};
}

void FillDomainTable(Database& db, Progress& progress) {
  RowAppender domains(db, "domaintmp", {"domain"});
  RecordSet combinations(db, CombinationQuery());
  int64_t done = 0;
  std::string status;
  for (; !combinations.Eof(); combinations.MoveNext()) {
    if (std::optional<std::string> domain = DomainOf(CombinationOf(combinations))) {
      domains.Set(0, std::string_view(*domain));
      domains.Store();
      status.assign("ホスト情報整形中(").append(*domain).append(")...");
      progress.SetStatus(status);
    }
    progress.Yield();
    progress.SetItemValue(++done);
  }
}

}  // namespace

void DeriveDomains(Database& db, StageContext& context) {
  Transaction transaction(db);
  db.Execute("delete from domaintmp");
  const int64_t combinations = RecordSet(db, CombinationQuery()).CountToEnd();
  StartItemBar(context.progress, combinations + 1);
  FillDomainTable(db, context.progress);
  transaction.Commit();
  context.progress.SetStatus("");
  ResetItemBar(context.progress);
}

}  // namespace movrel
