// The copy is made with VACUUM INTO, proven sound with an integrity check and synced before it
// replaces the original by rename(2), which is atomic: at every moment a crash leaves either the
// old database or the compacted one under the name movrel.mdb, never neither.
#include "store/compaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The copy takes the original's permission bits, so that replacing the file changes no access.
void ReplaceWithCopy(const std::filesystem::path& path, const std::filesystem::path& copy) {
  std::error_code ec;
  std::filesystem::perms perms = std::filesystem::status(path, ec).permissions();
  if (!ec) std::filesystem::permissions(copy, perms, ec);
  if (std::rename(copy.c_str(), path.c_str()) != 0) {
    throw FileError(ErrorKind::kFileWrite, copy.filename().string(),
                    "cannot rename over " + path.filename().string(), errno);
  }
}

}  // namespace

std::string CompactDatabaseFile(const std::filesystem::path& link_or_path) {
  // A linked database is compacted where it lives; the link stays.
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::is_symlink(link_or_path, ec)
                                         ? std::filesystem::weakly_canonical(link_or_path, ec)
                                         : link_or_path;
  std::filesystem::path copy = path;
  copy += ".mdb";
  std::filesystem::path copy_journal = copy;
  copy_journal += "-journal";
  // A stale copy from an interrupted run is in the way: VACUUM INTO needs a new file.
  RemoveIgnoringFailure(copy);
  RemoveIgnoringFailure(copy_journal);
  try {
    WriteCompactedCopy(path, copy);
    CheckCopy(copy);
    SyncPath(copy, O_RDONLY);
    ReplaceWithCopy(path, copy);
  } catch (const Error& error) {
    RemoveIgnoringFailure(copy_journal);
    if (std::filesystem::is_regular_file(copy)) RemoveIgnoringFailure(copy);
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
