// The copy is made with VACUUM INTO, proven sound with an integrity check and synced before it
// replaces the original by rename(2), which is atomic: at every moment a crash leaves either the
// old database or the compacted one under the name movrel.mdb, never neither.
#include "store/compaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_replacement.h"
#include "store/database.h"

namespace movrel {
namespace {

void RemoveIgnoringFailure(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void SyncPath(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 || ::fsync(fd) != 0) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    throw FileError(ErrorKind::kFileWrite, path.filename().string(), "cannot sync", saved);
  }
  ::close(fd);
}

void WriteCompactedCopy(const std::filesystem::path& path, const std::filesystem::path& copy) {
  Database db = Database::Open(path);
  Statement vacuum(db, "VACUUM INTO ?");
  vacuum.Bind(1, std::string_view(copy.native()));
  vacuum.Step();
}

// quick_check reads every page of the copy and checks its structure and records; it leaves out
// only the cross-check of each index against its table, which VACUUM INTO has just built from the
// same rows, and which would cost more than the copy itself on a store of millions of entries.
void CheckCopy(const std::filesystem::path& copy) {
  Database db = Database::Open(copy);
  RecordSet check(db, "PRAGMA quick_check");
  if (check.Eof() || check.Text(0) != "ok") {
    throw Error(ErrorKind::kDatabase, copy.filename().string(),
                "the compacted copy failed its check: " +
                    std::string(check.Eof() ? "no answer" : check.Text(0)));
  }
}

}  // namespace

std::string CompactDatabaseFile(const std::filesystem::path& link_or_path) {
  // A linked database is compacted where it lives; the link stays.
  FileReplacement replacement(link_or_path, ".mdb", link_or_path.filename().string());
  const std::filesystem::path& path = replacement.target();
  const std::filesystem::path& copy = replacement.fresh();
  std::filesystem::path copy_journal = copy;
  copy_journal += "-journal";
  // A stale copy from an interrupted run is in the way: VACUUM INTO needs a new file.
  RemoveIgnoringFailure(copy);
  RemoveIgnoringFailure(copy_journal);
  try {
    WriteCompactedCopy(path, copy);
    CheckCopy(copy);
    SyncPath(copy, O_RDONLY);
    replacement.Commit();
  } catch (const Error& error) {
    RemoveIgnoringFailure(copy_journal);
    return error.what();
  }
  try {
    SyncPath(path.parent_path().empty() ? "." : path.parent_path(), O_RDONLY | O_DIRECTORY);
  } catch (const Error&) {
    // The rename has happened; a directory that cannot be synced only weakens durability.
  }
  return {};
}

}  // namespace movrel
