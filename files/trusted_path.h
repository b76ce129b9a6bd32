// Which paths a run may trust. A run may be made by root, or by any user, for files it does not
// own; a user who may change a directory on a path, or who owns a symbolic link on it, decides
// which file the path reaches, and could make the run overwrite, or copy out, any file the
// running user may write or read. So a run follows only paths that nobody but the running user
// and root can change.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace movrel {

// Fails with kFileRead unless nobody but the running user and root can change which files are
// in `directory`: it belongs to the running user and no other user may write in it (a group that
// is the running user's own, with no other member, counts as theirs), and each directory above
// it belongs to root or to the running user and either is written by no other user or has the
// sticky bit (as /tmp has), which keeps others from renaming what is not theirs. The message
// says whose the directory is and what to do. Returns `directory` as the run is to name it: as
// given when that is its real path, else its real path, which stays as checked.
std::filesystem::path RequireOwnDirectory(const std::filesystem::path& directory);

// `path` with its symbolic links followed, also when the file the last one names does not exist
// yet; `path` itself when it meets no link. Fails with `kind`, naming `shown_name`, when a link
// on the way belongs to a user other than the running one and root, whatever it points to.
std::filesystem::path FollowTrustedLinks(const std::filesystem::path& path, ErrorKind kind,
                                         const std::string& shown_name);

}  // namespace movrel
