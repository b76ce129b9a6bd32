// The page's own bytes are compared through their digest: its owner may edit the file, replace
// it or link another in its place, and only its content tells whether it is still the page. A
// file of another length is told apart without reading it.
#include "report/page_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/sha256.h"
#include "files/descriptor.h"

namespace movrel {

namespace {

constexpr size_t kReadBlock = size_t{1} << 16;

}  // namespace

std::string PageShape(std::string_view charset, std::string_view hide_rules, bool hides_robots) {
  // A program of another version may write other bytes from the same rows.
  std::string shape = "version=" MOVREL_VERSION "\ncharset=";
  shape.append(charset).append("\nhide=").append(hide_rules).append("\nrobots=");
  shape.append(hides_robots ? "hide" : "show");
  return shape;
}

std::optional<PageRecord> LoadPageRecord(Database& db) {
  if (db.QueryInteger("select count(*) from pagewritten") != 1) return std::nullopt;
  RecordSet row(db,
                "select digest, bytes, shape, rows, listed, hidden, robotonly from pagewritten");
  PageRecord record;
  record.digest = std::string(row.Text(0));
  record.bytes = row.Integer(1);
  record.shape = std::string(row.Text(2));
  record.rows = row.Integer(3);
  record.listed = row.Integer(4);
  record.hidden = row.Integer(5);
  if (!row.IsNull(6)) record.robot_only = row.Integer(6);
  return record;
}

void StorePageRecord(Database& db, const PageRecord& record) {
  ForgetPageRecord(db);
  Statement insert(db,
                   "insert into pagewritten (digest, bytes, shape, rows, listed, hidden, robotonly)"
                   " values (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  insert.Bind({std::string_view(record.digest), record.bytes, std::string_view(record.shape),
               record.rows, record.listed, record.hidden,
               record.robot_only ? BoundValue(*record.robot_only) : BoundValue()});
  insert.Step();
}

void ForgetPageRecord(Database& db) { db.Execute("delete from pagewritten"); }

bool FileHasDigest(const std::filesystem::path& path, int64_t bytes, std::string_view digest) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status;
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != bytes) {
    return false;
  }
  Sha256 sha(ErrorKind::kFileWrite, "access.html");
  std::vector<char> block(kReadBlock);
  int64_t read_bytes = 0;
  while (true) {
    const ssize_t got = ::read(file.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    sha.Update(std::string_view(block.data(), static_cast<size_t>(got)));
    read_bytes += got;
  }
  return read_bytes == bytes && Hex(sha.Digest()) == digest;
}

}  // namespace movrel
