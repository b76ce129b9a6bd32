// The one way the program replaces a file that others may rely on (the page, the database).
#include "base/file_replacement.h"

#include <cerrno>
#include <cstdio>

#include "base/error.h"

namespace movrel {
namespace {

std::filesystem::path LinkTarget(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target;
}

void KeepPermissions(const std::filesystem::path& target, const std::filesystem::path& fresh) {
  std::error_code ec;
  std::filesystem::perms perms = std::filesystem::status(target, ec).permissions();
  if (!ec && std::filesystem::exists(target, ec)) std::filesystem::permissions(fresh, perms, ec);
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& path, std::string_view suffix,
                                 std::string shown_name)
    : target_(LinkTarget(path)), shown_name_(std::move(shown_name)) {
  fresh_ = target_;
  fresh_ += suffix;
}

FileReplacement::~FileReplacement() {
  std::error_code ignored;
  if (!committed_ && std::filesystem::is_regular_file(fresh_, ignored)) {
    std::filesystem::remove(fresh_, ignored);
  }
}

void FileReplacement::Commit() {
  KeepPermissions(target_, fresh_);
  if (std::rename(fresh_.c_str(), target_.c_str()) != 0) {
    throw FileError(ErrorKind::kFileWrite, shown_name_,
                    "cannot replace it with " + fresh_.filename().string(), errno);
  }
  committed_ = true;
}

}  // namespace movrel
