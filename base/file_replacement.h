// Replacing a file whole: the new content is written to a file beside the one it replaces and
// moved over it by rename(2) only when complete, so at every moment the old file or the new one
// is there in full. The replaced file keeps what it is to its users: a symbolic link to it stays
// a link (the file it points to is the one replaced), and the new file gets the old one's
// permission bits, and its owner and group where the process may set them.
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
  // Prepares to replace `path`, or the file it links to; the new content goes to that file's
  // name + `suffix`. `shown_name` names the file in error messages. Fails with kFileWrite when
  // the file to replace exists and is not a regular file (a device, a FIFO, a directory): such a
  // thing is not this program's to replace.
  FileReplacement(const std::filesystem::path& path, std::string_view suffix,
                  std::string shown_name);
  FileReplacement(const FileReplacement&) = delete;
  // Removes the new file unless Commit has moved it into place.
  ~FileReplacement();

  // The file that is replaced: `path`, or what it links to.
  const std::filesystem::path& target() const { return target_; }
  // Where the new content is to be written.
  const std::filesystem::path& fresh() const { return fresh_; }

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
  // the target; fails with kFileWrite, leaving the target as it was.
  void Commit(Way way = Way::kRename);

 private:
  std::filesystem::path target_;
  std::filesystem::path fresh_;
  std::string shown_name_;
  bool committed_ = false;
};

}  // namespace movrel
