// Stage 7. The page is built beside access.html and takes its place only when it is complete:
// the old list stays whole until then. A read-only access.html is refused up front, since a
// rename would replace it regardless of its permissions. Owners often link access.html into
// their web site's directory: a symbolic link is followed, so the page it points to is the one
// replaced (or made, the first time), and the new page keeps the old one's permission bits. A
// page with several hard links, or one the user may write in a web directory they may not, is
// rewritten in place, as a new file would leave the other names, or the web directory, with the
// old page.
//
// addr, title and comment go into the page exactly as stored, so an owner's own markup works;
// the registry already escapes what it builds from outside input.
#include "report/link_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/date_time.h"
#include "base/file_replacement.h"
#include "base/text_file.h"
#include "report/hidden_domains.h"
#include "report/robot_domains.h"

namespace movrel {
namespace {

constexpr char kRowsQuery[] = "select * from domain order by lasttime desc, domain";

std::string FieldText(const RecordSet& row, int column) { return std::string(row.Text(column)); }

class RowReader {
 public:
  explicit RowReader(const RecordSet& rows)
      : firsttime_(rows.Column("firsttime")),
        lasttime_(rows.Column("lasttime")),
        counter_(rows.Column("counter")),
        addr_(rows.Column("addr")),
        title_(rows.Column("title")),
        comment_(rows.Column("comment")) {}

  LinkFields Read(const RecordSet& row) const {
    std::optional<int64_t> counter;
    if (!row.IsNull(counter_)) counter = row.Integer(counter_);
    return {FieldText(row, firsttime_), FieldText(row, lasttime_), counter,
            FieldText(row, addr_),      FieldText(row, title_),    FieldText(row, comment_)};
  }

 private:
  int firsttime_, lasttime_, counter_, addr_, title_, comment_;
};

// A page that this user may not write, or that nobody may write (root may write anything, so
// the permission bits decide for it), is read-only.
void RefuseReadOnlyPage(const std::filesystem::path& page, const std::string& name) {
  struct stat status;
  if (::stat(page.c_str(), &status) != 0) return;
  if (::access(page.c_str(), W_OK) != 0) {
    throw FileError(ErrorKind::kFileWrite, name, "cannot write", errno);
  }
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw FileError(ErrorKind::kFileWrite, name, "cannot write", EACCES);
  }
}

// The rows that the owner's settings keep off the page. Without settings it keeps none and
// costs nothing per row.
class PageFilter {
 public:
  PageFilter(Database& db, const RecordSet& rows)
      : hidden_(HiddenDomains::Load(db)), domain_(rows.Column("domain")) {}

  bool LeavesOut(const RecordSet& row) const {
    return !hidden_.empty() && hidden_.Hides(row.Text(domain_));
  }

 private:
  HiddenDomains hidden_;
  int domain_;
};

// The robot-only domains among the rows the page would list: left out when the owner's settings
// say so, else only counted, and only when the run asks. Asks nothing per row otherwise.
class RobotFilter {
 public:
  RobotFilter(Database& db, const RecordSet& rows, bool count)
      : hide_(HidesRobots(db)), domain_(rows.Column("domain")) {
    if (hide_ || count) robot_only_.emplace(db);
  }

  bool hides() const { return hide_; }
  bool RobotOnly(const RecordSet& row) {
    return robot_only_ && robot_only_->Of(row.Text(domain_));
  }

 private:
  bool hide_;
  int domain_;
  std::optional<RobotOnlyDomains> robot_only_;
};

void WriteRows(Database& db, StageContext& context, FileWriter& page, ItemLoop& loop) {
  Progress& progress = context.progress;
  RecordSet rows(db, kRowsQuery);
  const RowReader reader(rows);
  const PageFilter filter(db, rows);
  RobotFilter robots(db, rows, context.count_robot_domains);
  std::string encoded;
  for (; !rows.Eof(); rows.MoveNext()) {
    const bool robot_only = !filter.LeavesOut(rows) && robots.RobotOnly(rows);
    if (robot_only && !robots.hides()) ++context.report.robot_only_listed;
    if (filter.LeavesOut(rows) || (robot_only && robots.hides())) {
      ++context.report.hidden_domains;
      loop.Advance();
      continue;
    }
    const LinkFields fields = reader.Read(rows);
    const std::string line = LinkLine(fields);
    page.WriteLine(context.codec.Encoded(line, encoded));
    progress.SetStatus("HTML出力中(" + DisplayTime(fields.lasttime) + "/" + fields.addr + ")...");
    progress.Yield();
    loop.Advance();
  }
}

}  // namespace

std::string FourDigitCounter(int64_t counter) {
  char digits[32];
  const unsigned long long magnitude = counter < 0 ? 0ull - static_cast<unsigned long long>(counter)
                                                   : static_cast<unsigned long long>(counter);
  std::snprintf(digits, sizeof digits, "%04llu", magnitude);
  return (counter < 0 ? "-" : "") + std::string(digits);
}

std::string LinkLine(const LinkFields& f) {
  std::string line;
  line.append(DisplayTime(f.firsttime)).append(" - ");
  line.append(DisplayTime(f.lasttime)).append(" - ");
  if (f.counter) line.append(FourDigitCounter(*f.counter));
  line.append(" - ");
  line.append("<a href=\"").append(f.addr).append("\">");
  line.append(f.title).append("</a>").append(" - ");
  line.append(f.comment).append("<br>");
  return line;
}

void WriteLinkList(Database& db, StageContext& context) {
  FileReplacement replacement(context.File(kPageFileName), ".tmp", kPageFileName,
                              FileReplacement::InPlace::kWhereNeeded);
  RefuseReadOnlyPage(replacement.target(), replacement.target_name());
  FileWriter page(replacement.fresh());
  const int64_t rows = db.QueryInteger("select count(*) from domain");
  ItemLoop loop(context.progress, rows);
  WriteRows(db, context, page, loop);
  page.SyncAndClose();
  replacement.Commit();
  context.report.listed_domains = rows - context.report.hidden_domains;
  loop.End();
}

}  // namespace movrel
