// Stage 4. Each distinct combination of the four rightmost labels is decided once; the rule
// table lives in domain_depth. A combination without a domain still advances the bar but leaves
// the status line as it was. The distinct combinations are sorted once into a table of the
// connection's temporary database (not the owner's file), which gives their count and is then
// read in that order: memory does not grow with them, and hosttmp is sorted only once, within a
// small cache (which bounds the sort's memory too).
#include "domains/derive_domains.h"

#include "domains/domain_depth.h"
#include "store/database.h"

namespace movrel {
namespace {

// hosttmp holds only hosts with entries (a host whose last entry went yields no domain; stage 6
// finds it by its mark in the summary).
std::string CombinationQuery() {
  std::string query;
  query += "select distinct dom1, dom2, dom3, dom4 ";
  query += "from hosttmp ";
  query += "order by dom1, dom2, dom3, dom4";
  return query;
}

// Neighbouring combinations often give the same domain (www and mail of one name); it is added
// once for them, as stage 5 reads the distinct domains anyway.
void FillDomainTable(Database& db, Progress& progress, ItemLoop& loop) {
  RowAppender domains(db, "domaintmp", {"domain"});
  std::string status, added;
  bool any = false;
  for (RecordSet c(db, "select dom1, dom2, dom3, dom4 from temp.combinationtmp order by rowid");
       !c.Eof(); c.MoveNext()) {
    if (std::optional<std::string> domain =
            DomainOf({c.Text(0), c.Text(1), c.Text(2), c.Text(3)})) {
      if (!any || *domain != added) {
        domains.SetBorrowed(0, std::string_view(*domain));
        domains.Store();
        added = *domain;
        any = true;
      }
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
  db.Execute("create temp table if not exists combinationtmp (dom1, dom2, dom3, dom4)");
  db.Execute("delete from temp.combinationtmp");
  {
    const SmallerCache sorting(db, kScanCacheKibibytes);
    db.Execute("insert into temp.combinationtmp " + CombinationQuery());
  }
  ItemLoop loop(context.progress, db.Changes());
  FillDomainTable(db, context.progress, loop);
  db.Execute("delete from temp.combinationtmp");
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
