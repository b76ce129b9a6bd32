// Replacing a file whole: the new content is written to a file beside the one it replaces and
// moved over it by rename(2) only when complete, so at every moment the old file or the new one
// is there in full. The replaced file keeps what it is to its users: a symbolic link to it stays
// a link (the file it points to is the one replaced), and the new file gets the old one's
// permission bits, and its owner and group where the process may set them. Links are followed
// only where they are the running user's or root's (see FollowTrustedLinks), also to a file that
// does not exist yet, which is then made there.
//
// Where a file cannot be replaced without losing what it is to its users, a replacement may be
// asked to rewrite it in place instead: a file with several hard links (a new file would leave
// the other names with the old content), or one that may be written in a directory that may not
// (no new file can be made beside it).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace movrel {

// `path`, or the file it links to when it is a symbolic link (`path` itself when that cannot be
// resolved).
std::filesystem::path LinkTarget(const std::filesystem::path& path);

class FileReplacement {
 public:
  enum class InPlace {
    kNever,
    // A file with more than one link, or in a directory where no new file can be made, is
    // rewritten in place by Commit.
    kWhereNeeded,
  };

  // Prepares to replace `path`, or the file it links to; the new content goes to that file's
  // name + `suffix` (to `path` + `suffix` when the file is to be rewritten in place).
  // `shown_name` names the file in error messages, and the file linked to is named by its path.
  // Fails with kFileWrite when the file to replace exists and is not a regular file (a device, a
  // FIFO, a directory): such a thing is not this program's to replace; when a link on the way
  // is another user's; and when the file linked to does not exist and cannot be made.
  FileReplacement(const std::filesystem::path& path, std::string_view suffix,
                  std::string shown_name, InPlace in_place = InPlace::kNever);
  FileReplacement(const FileReplacement&) = delete;
  // Removes the new file unless Commit has moved it into place.
  ~FileReplacement();

  // The file that is replaced: `path`, or what it links to.
  const std::filesystem::path& target() const { return target_; }
  // Where the new content is to be written.
  const std::filesystem::path& fresh() const { return fresh_; }
  // Whether Commit rewrites the target in place.
  bool in_place() const { return in_place_; }
  // The target as messages name it: its path where it is linked to, else the shown name.
  const std::string& target_name() const { return target_name_; }

  // How Commit puts the new file in place of the old one.
  enum class Way {
    // rename(2). On ext4 (auto_da_alloc, the default) this starts writing the new file out
    // before the rename returns, so that a crash cannot leave the name with an empty file;
    // for a file of some hundred megabytes that costs a good part of a second.
    kRename,
    // The two names exchanged (renameat2, RENAME_EXCHANGE), then the old file removed: just as
    // atomic for every reader, but without that write-out. For a file the program makes anew
    // from its inputs on every run, whose loss in a power failure costs nothing. Where the
    // exchange is not possible (no old file, a file system without it) it renames.
    kExchange,
  };

  // Gives the new file the target's owner, group and permission bits and puts it in place of
  // the target; fails with kFileWrite, leaving the target as it was. In place, it writes the new
  // content over the target's and cuts the file to its length, and removes the new file; the
  // target keeps its owner, mode and links, and `way` does not matter. A failure there leaves
  // the old content whole where it comes before the old bytes are reached (a full disk, a size
  // limit), and a mix of old and new where the disk fails later.
  void Commit(Way way = Way::kRename);

 private:
  void RewriteInPlace();

  std::filesystem::path target_;
  std::filesystem::path fresh_;
  std::string shown_name_;
  std::string target_name_;
  bool in_place_ = false;
  bool committed_ = false;
};

}  // namespace movrel
