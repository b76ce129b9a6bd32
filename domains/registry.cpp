// Stage 5. The domains already registered are first taken out of domaintmp, so that the new
// ones can be streamed from it while rows are added to the registry: the query reads no table the
// additions change, and memory does not grow with the number of new domains. A registry row
// whose domain the owner emptied to null matches nothing (with "not in" it would have made every
// comparison unknown and blocked every new domain for good). Names are compared ignoring
// ASCII case, as the statistics match them, so a row the owner added as Example.COM is not
// registered a second time as example.com.
#include "domains/registry.h"

#include <vector>

#include "base/date_time.h"
#include "domains/reverse_labels.h"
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

// With the registry's triggers off, each new row is made due for stage 6 by a statement of its
// own: a trigger would make every insert a statement that writes a journal of its own.
class RegistryWriter {
 public:
  explicit RegistryWriter(Database& db)
      : rows_(db, "domain",
              {"domain", "revdomain", "firsttime", "lasttime", "addr", "title", "comment"}),
        due_(db, "insert or ignore into domainstale (id) values (last_insert_rowid())") {}

  void Add(std::string_view domain) {
    const std::string revdomain = ReverseLabels(domain);
    const std::string addr = LinkAddress(domain), title = LinkTitle(domain);
    rows_.Set(0, domain);
    rows_.Set(1, std::string_view(revdomain));
    rows_.Set(2, std::string_view(kDefaultDateTime));
    rows_.Set(3, std::string_view(kDefaultDateTime));
    rows_.Set(4, std::string_view(addr));
    rows_.Set(5, std::string_view(title));
    rows_.Set(6, std::string_view(""));
    rows_.Store();
    due_.Step();
    due_.Reset();
  }

 private:
  RowAppender rows_;
  Statement due_;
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
  const int64_t count = db.QueryInteger("select count(distinct domain) from domaintmp");
  ItemLoop loop(progress, count);
  context.report.new_domains = count;
  RegistryWriter registry(db);
  for (RecordSet rows(db, NewDomainQuery()); !rows.Eof(); rows.MoveNext()) {
    const std::string domain(rows.Text(0));
    registry.Add(domain);
    progress.SetStatus("Webサイト情報捏造中(" + domain + ")...");
    progress.Yield();
    loop.Advance();
  }
  CreateRegistryTriggers(db);
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
