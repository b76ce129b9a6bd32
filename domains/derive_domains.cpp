// Stage 4. Each distinct combination of the four rightmost labels is decided once; the rule
// table lives in domain_depth. A combination without a domain still advances the bar but leaves
// the status line as it was. The combinations are counted by one query and streamed by another,
// so that memory does not grow with them; hosttmp holds only the hosts that changed, so the
// second sort costs what the run brought.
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

void FillDomainTable(Database& db, Progress& progress, ItemLoop& loop) {
  RowAppender domains(db, "domaintmp", {"domain"});
  std::string status;
  for (RecordSet c(db, CombinationQuery()); !c.Eof(); c.MoveNext()) {
    if (std::optional<std::string> domain = DomainOf({c.Text(0), c.Text(1), c.Text(2), c.Text(3)})) {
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
  ItemLoop loop(context.progress,
                db.QueryInteger("select count(*) from (" + CombinationQuery() + ")"));
  FillDomainTable(db, context.progress, loop);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
