// Compaction of the closed database file through the copy movrel.mdb.mdb.
#pragma once

#include <filesystem>
#include <string>

namespace movrel {

// Writes a compacted copy of the database at `path` to `path` + ".mdb", checks and syncs it, and
// renames it over `path` with `path`'s permission bits; a symbolic link is followed and stays.
// No connection to `path` may be open. Returns empty text on success;
// on failure the description of what failed, with `path` left exactly as it was.
std::string CompactDatabaseFile(const std::filesystem::path& path);

}  // namespace movrel
