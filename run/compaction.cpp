// VACUUM rebuilds the file's pages in a temporary database and writes them back through the
// file's journal (the rollback journal, or the WAL of a file its owner set so), so at every moment
// a crash leaves the old file or the compacted one, and the inode stays the same. It costs a pass over the whole store, so it runs only when the free
// space is worth it.
#include "run/compaction.h"

#include <cstdint>

#include "base/error.h"
#include "store/database.h"

namespace movrel {
namespace {

constexpr int64_t kMinimumFreeBytes = int64_t{1} << 20;

bool WorthCompacting(Database& db) {
  int64_t pages = db.QueryInteger("PRAGMA page_count");
  int64_t free_pages = db.QueryInteger("PRAGMA freelist_count");
  int64_t page_size = db.QueryInteger("PRAGMA page_size");
  return free_pages * 4 >= pages && free_pages * page_size >= kMinimumFreeBytes;
}

}  // namespace

std::string CompactDatabaseFile(const std::filesystem::path& path) {
  try {
    Database db = Database::Open(path, kScanCacheKibibytes);
    if (WorthCompacting(db)) db.Execute("VACUUM");
    db.Close();
  } catch (const Error& error) {
    return error.what();
  }
  return {};
}

}  // namespace movrel
