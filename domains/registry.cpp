// Stage 5. The domains already registered are first taken out of domaintmp, and the new ones
// sorted once into a table of the connection's temporary database (not the owner's file), which
// gives their count and is then streamed while rows are added to the registry: the reading
// touches no table the additions change, and memory does not grow with the number of new
// domains. A registry row whose domain the owner emptied to null matches nothing (with "not in"
// it would have made every comparison unknown and blocked every new domain for good). Names are
// compared ignoring ASCII case, as the statistics match them, so a row the owner added as
// Example.COM is not registered a second time as example.com.
#include "domains/registry.h"

#include <limits>
#include <vector>

#include "base/date_time.h"
#include "domains/reverse_labels.h"
#include "store/database.h"
#include "store/registry_changes.h"

namespace movrel {
namespace {

// One probe of the registry's index by name, ignoring case, per derived domain.
constexpr char kLeaveOutRegistered[] =
    "delete from domaintmp where exists"
    " (select 1 from domain where domain.domain = domaintmp.domain collate nocase)";

// What remains of domaintmp once the registered domains are out of it.
std::string NewDomainQuery() {
  std::string query;
  query += "select distinct domain ";
  query += "from domaintmp ";
  query += "order by domain ";
  return query;
}

// With the registry's triggers off, the new rows are made due for stage 6 by one statement at
// the end: each new row gets the rowid after the largest, so they are the rows above the largest
// rowid before the first. Only past the largest possible rowid does SQLite choose rowids at
// random; when the new rows might reach it, each is made due by a statement of its own.
class RegistryWriter {
 public:
  RegistryWriter(Database& db, int64_t new_rows)
      : db_(db),
        rows_(db, "domain",
              {"domain", "revdomain", "firsttime", "lasttime", "addr", "title", "comment"}),
        due_(db, "insert or ignore into domainstale (id) values (last_insert_rowid())"),
        last_before_(db.QueryInteger("select coalesce(max(rowid), 0) from domain")),
        one_by_one_(last_before_ > std::numeric_limits<int64_t>::max() - new_rows) {}

  void Add(std::string_view domain) {
    revdomain_ = ReverseLabels(domain);
    addr_ = LinkAddress(domain);
    title_ = LinkTitle(domain);
    rows_.SetBorrowed(0, domain);
    rows_.SetBorrowed(1, std::string_view(revdomain_));
    rows_.SetBorrowed(2, std::string_view(kDefaultDateTime));
    rows_.SetBorrowed(3, std::string_view(kDefaultDateTime));
    rows_.SetBorrowed(4, std::string_view(addr_));
    rows_.SetBorrowed(5, std::string_view(title_));
    rows_.SetBorrowed(6, std::string_view(""));
    rows_.Store();
    if (one_by_one_) {
      due_.Step();
      due_.Reset();
    }
  }

  // Makes the rows added so far due, when they were not one by one.
  void MarkAddedRowsDue() {
    if (one_by_one_) return;
    Statement due(db_, "insert or ignore into domainstale (id) select rowid from domain where rowid > ?1");
    due.Bind({last_before_});
    due.Step();
  }

 private:
  Database& db_;
  RowAppender rows_;
  Statement due_;
  const int64_t last_before_;
  const bool one_by_one_;
  std::string revdomain_, addr_, title_;
};

// A domain kept with three labels because its top label is in no rule list (www.example.fr)
// already names the web host; another "www." would make a host that does not exist.
std::string_view WebHostPrefix(std::string_view domain) {
  return domain.starts_with("www.") ? "" : "www.";
}

}  // namespace

std::string EscapeMarkup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string LinkAddress(std::string_view domain) {
  return "http://" + std::string(WebHostPrefix(domain)) + EscapeMarkup(domain) + "/";
}

std::string LinkTitle(std::string_view domain) {
  return std::string(WebHostPrefix(domain)) + EscapeMarkup(domain);
}

void RegisterNewDomains(Database& db, StageContext& context) {
  Progress& progress = context.progress;
  Transaction transaction(db);
  DropRegistryTriggers(db);
  db.Execute(kLeaveOutRegistered);
  db.Execute("create temp table if not exists newdomaintmp (domain)");
  db.Execute("delete from temp.newdomaintmp");
  int64_t count = 0;
  {
    const SmallerCache sorting(db, kScanCacheKibibytes);
    db.Execute("insert into temp.newdomaintmp " + NewDomainQuery());
    count = db.Changes();
  }
  ItemLoop loop(progress, count);
  context.report.new_domains = count;
  RegistryWriter registry(db, count);
  std::string status;
  for (RecordSet rows(db, "select domain from temp.newdomaintmp order by rowid"); !rows.Eof();
       rows.MoveNext()) {
    const std::string_view domain = rows.Text(0);
    registry.Add(domain);
    status.assign("Webサイト情報捏造中(").append(domain).append(")...");
    progress.SetStatus(status);
    progress.Yield();
    loop.Advance();
  }
  registry.MarkAddedRowsDue();
  db.Execute("delete from temp.newdomaintmp");
  CreateRegistryTriggers(db);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
