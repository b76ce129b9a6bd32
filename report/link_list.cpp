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
//
// A page that a write would make byte for byte as it stands is left alone (page_record.h): its
// record is there (no registry row has changed since it was written), the owner's settings and
// the character set are as they were, and the file still holds exactly the bytes written. Where
// the page depends on the host summary (robot-only domains hidden or counted) no host may have
// changed either. A page is written in one transaction, so no other program's edit of the
// registry falls between the rows read and the record kept. A write that fails rolls back to the
// old record, which then describes the old page, still in place, or bytes the file no longer
// holds.
#include "report/link_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "base/sha256.h"
#include "files/file_replacement.h"
#include "files/text_file.h"
#include "report/hidden_domains.h"
#include "report/page_record.h"
#include "report/robot_domains.h"
#include "store/database.h"

namespace movrel {
namespace {

// rowid last, so that rows equal in both keys keep one order from write to write.
constexpr char kRowsQuery[] =
    "select domain, firsttime, lasttime, counter, addr, title, comment from domain"
    " order by lasttime desc, domain, rowid";
enum Column { kDomain, kFirsttime, kLasttime, kCounter, kAddr, kTitle, kComment };

// Lines are gathered into blocks of about this size before they are written.
constexpr size_t kWriteBlock = size_t{1} << 16;

void AppendDisplayTime(std::string& out, std::string_view stored) {
  const size_t at = out.size();
  out.append(stored);
  if (stored.size() >= 10 && stored[4] == '-' && stored[7] == '-') out[at + 4] = out[at + 7] = '/';
}

void AppendFourDigitCounter(std::string& out, int64_t counter) {
  const uint64_t magnitude =
      counter < 0 ? 0ull - static_cast<uint64_t>(counter) : static_cast<uint64_t>(counter);
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  if (counter < 0) out.push_back('-');
  for (ptrdiff_t n = end - digits; n < 4; ++n) out.push_back('0');
  out.append(digits, static_cast<size_t>(end - digits));
}

// The fields of LinkFields, borrowed from a row.
struct LinkFieldViews {
  std::string_view firsttime, lasttime;
  std::optional<int64_t> counter;
  std::string_view addr, title, comment;
};

void AppendLinkLine(std::string& line, const LinkFieldViews& f) {
  AppendDisplayTime(line, f.firsttime);
  line.append(" - ");
  AppendDisplayTime(line, f.lasttime);
  line.append(" - ");
  if (f.counter) AppendFourDigitCounter(line, *f.counter);
  line.append(" - <a href=\"").append(f.addr).append("\">");
  line.append(f.title).append("</a> - ");
  line.append(f.comment).append("<br>");
}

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

// What the owner's settings and the run ask of the page.
struct PageSettings {
  PageSettings(Database& db, const StageContext& context)
      : hidden(HiddenDomains::Load(db)),
        hides_robots(HidesRobots(db)),
        counts_robots(context.count_robot_domains),
        shape(PageShape(context.codec.charset(), hidden.Rules(), hides_robots)) {}

  // Whether the page or the run's report depends on which domains only robots visit.
  bool AsksRobots() const { return hides_robots || counts_robots; }

  HiddenDomains hidden;
  bool hides_robots;
  bool counts_robots;
  std::string shape;
};

// The robot-only domains among the rows the page would list: left out when the owner's settings
// say so, else only counted, and only when the run asks. Asks nothing per row otherwise.
class RobotFilter {
 public:
  RobotFilter(Database& db, const PageSettings& settings) : hide_(settings.hides_robots) {
    if (settings.AsksRobots()) robot_only_.emplace(db);
  }

  bool hides() const { return hide_; }
  bool RobotOnly(std::string_view domain) { return robot_only_ && robot_only_->Of(domain); }

 private:
  bool hide_;
  std::optional<RobotOnlyDomains> robot_only_;
};

// The page's bytes, gathered into blocks for the file and its digest.
class PageOutput {
 public:
  explicit PageOutput(FileWriter& file) : file_(file) { block_.reserve(2 * kWriteBlock); }

  void AddLine(std::string_view line) {
    block_.append(line).append("\r\n");
    if (block_.size() >= kWriteBlock) Flush();
  }
  void Flush() {
    file_.Write(block_);
    digest_.Update(block_);
    bytes_ += static_cast<int64_t>(block_.size());
    block_.clear();
  }
  int64_t bytes() const { return bytes_; }
  std::string Digest() const { return Hex(digest_.Digest()); }

 private:
  FileWriter& file_;
  std::string block_;
  Sha256 digest_{ErrorKind::kFileWrite, "access.html"};
  int64_t bytes_ = 0;
};

void WriteRows(Database& db, StageContext& context, const PageSettings& settings, PageOutput& page,
               ItemLoop& loop) {
  Progress& progress = context.progress;
  RobotFilter robots(db, settings);
  std::string line, encoded, status;
  // The rows come out of one sort of the whole registry; a small cache bounds its memory.
  const SmallerCache sorting(db, kScanCacheKibibytes);
  for (RecordSet rows(db, kRowsQuery); !rows.Eof(); rows.MoveNext()) {
    const std::string_view domain = rows.Text(kDomain);
    const bool left_out = !settings.hidden.empty() && settings.hidden.Hides(domain);
    const bool robot_only = !left_out && robots.RobotOnly(domain);
    if (robot_only && !robots.hides()) ++context.report.robot_only_listed;
    if (left_out || (robot_only && robots.hides())) {
      ++context.report.hidden_domains;
      loop.Advance();
      continue;
    }
    LinkFieldViews fields{rows.Text(kFirsttime), rows.Text(kLasttime), std::nullopt,
                          rows.Text(kAddr),      rows.Text(kTitle),    rows.Text(kComment)};
    if (!rows.IsNull(kCounter)) fields.counter = rows.Integer(kCounter);
    line.clear();
    AppendLinkLine(line, fields);
    page.AddLine(context.codec.Encoded(line, encoded));
    status.assign("HTML出力中(");
    AppendDisplayTime(status, fields.lasttime);
    status.append("/").append(fields.addr).append(")...");
    progress.SetStatus(status);
    progress.Yield();
    loop.Advance();
  }
  page.Flush();
}

// Whether the page stands as a write would make it; then the report gets its counts.
bool KeepsPage(Database& db, StageContext& context, const PageSettings& settings,
               const std::filesystem::path& file) {
  const std::optional<PageRecord> record = LoadPageRecord(db);
  if (!record || record->shape != settings.shape) return false;
  if (record->rows != db.QueryInteger("select count(*) from domain")) return false;
  if (settings.counts_robots && !record->robot_only) return false;
  if (settings.AsksRobots() &&
      db.QueryInteger("select exists (select 1 from hostsummary where changed)") != 0) {
    return false;
  }
  if (!FileHasDigest(file, record->bytes, record->digest)) return false;
  context.report.listed_domains = record->listed;
  context.report.hidden_domains = record->hidden;
  if (settings.counts_robots) context.report.robot_only_listed = *record->robot_only;
  return true;
}

}  // namespace

std::string FourDigitCounter(int64_t counter) {
  std::string digits;
  AppendFourDigitCounter(digits, counter);
  return digits;
}

std::string LinkLine(const LinkFields& f) {
  std::string line;
  AppendLinkLine(line, {f.firsttime, f.lasttime, f.counter, f.addr, f.title, f.comment});
  return line;
}

void WriteLinkList(Database& db, StageContext& context) {
  FileReplacement replacement(context.File(kPageFileName), ".tmp", kPageFileName,
                              FileReplacement::InPlace::kWhereNeeded);
  RefuseReadOnlyPage(replacement.target(), replacement.target_name());
  if (KeepsPage(db, context, PageSettings(db, context), replacement.target())) {
    ItemLoop(context.progress, 0).End();
    return;
  }
  Transaction transaction(db);
  ForgetPageRecord(db);
  const PageSettings settings(db, context);
  const int64_t rows = db.QueryInteger("select count(*) from domain");
  ItemLoop loop(context.progress, rows);
  FileWriter file(replacement.fresh());
  PageOutput page(file);
  WriteRows(db, context, settings, page, loop);
  file.SyncAndClose();
  replacement.Commit();
  context.report.listed_domains = rows - context.report.hidden_domains;
  std::optional<int64_t> robot_only;
  if (settings.counts_robots) robot_only = context.report.robot_only_listed;
  StorePageRecord(db, {page.Digest(), page.bytes(), settings.shape, rows,
                       context.report.listed_domains, context.report.hidden_domains, robot_only});
  transaction.Commit();
  loop.End();
}

}  // namespace movrel
