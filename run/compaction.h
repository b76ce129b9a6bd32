// Compaction of the closed database file in place.
#pragma once

#include <filesystem>
#include <string>

namespace movrel {

// Compacts the database at `path` where it is (VACUUM), so the file keeps its identity: its
// links, owner, mode and the connections other programs hold stay valid. Does nothing unless
// the free pages are at least a quarter of the file and at least 1 MiB. The run's own
// connection must be closed. Returns empty text on success, else the description of what
// failed; the file's journal keeps it whole either way.
std::string CompactDatabaseFile(const std::filesystem::path& path);

}  // namespace movrel
