// The checks are made on the real path, from the program's directory up to the root: once every
// directory on it is one that only the running user and root can change, nobody else can put
// another file or directory under any of its names, so what was checked stays so for the run.
#include "files/trusted_path.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace movrel {
namespace {

std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  if (entry && entry->pw_name && *entry->pw_name) return entry->pw_name;
  return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  if (entry && entry->gr_name && *entry->gr_name) return entry->gr_name;
  return std::to_string(gid);
}

// Whether `gid` is the user's own group: their primary group, with no other listed member (the
// group of one user that most systems make for each of them).
bool IsOwnGroup(gid_t gid, uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  if (user == nullptr || user->pw_gid != gid || user->pw_name == nullptr) return false;
  const std::string name = user->pw_name;
  const group* entry = ::getgrgid(gid);
  if (entry == nullptr) return false;
  for (char** member = entry->gr_mem; member && *member; ++member) {
    if (name != *member) return false;
  }
  return true;
}

// Who other than the running user may write in a directory of `status`.
struct OtherWriters {
  bool everyone = false;
  std::string group;  // a group the user does not have to themselves, else empty

  OtherWriters(const struct stat& status, uid_t runner) {
    everyone = (status.st_mode & S_IWOTH) != 0;
    if (!everyone && (status.st_mode & S_IWGRP) && !IsOwnGroup(status.st_gid, runner)) {
      group = GroupName(status.st_gid);
    }
  }
  bool any() const { return everyone || !group.empty(); }
};

struct stat DirectoryStatus(const std::filesystem::path& directory, const std::string& subject) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) {
    throw FileError(ErrorKind::kFileRead, subject, "cannot open", errno);
  }
  // A link here would mean the path changed after it was resolved.
  if (!S_ISDIR(status.st_mode)) {
    throw Error(ErrorKind::kFileRead, subject, "changed while it was checked");
  }
  return status;
}

// Without a trailing separator, which lexically_normal keeps from "dir/." and "dir/".
std::filesystem::path WithoutTrailingSeparator(std::filesystem::path path) {
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  return path;
}

}  // namespace

std::filesystem::path RequireOwnDirectory(const std::filesystem::path& directory) {
  std::error_code ec;
  const std::filesystem::path named = directory.empty() ? "." : directory;
  const std::filesystem::path real = std::filesystem::canonical(named, ec);
  if (ec) throw FileError(ErrorKind::kFileRead, named.string(), "cannot open", ec.value());
  const std::string subject = real.string();
  const uid_t runner = ::geteuid();
  const struct stat own = DirectoryStatus(real, subject);
  if (own.st_uid != runner) {
    const std::string owner = UserName(own.st_uid);
    throw Error(
        ErrorKind::kFileRead, subject,
        Worded(Pattern("the directory belongs to {owner}; a run as {runner} works only in a"
                       " directory of its own, as {owner} could lead its files to any file it may"
                       " write or read: run it as {owner}"),
               {{"owner", owner}, {"runner", UserName(runner)}}));
  }
  if (const OtherWriters writers(own, runner); writers.any()) {
    const char* pattern =
        writers.everyone
            ? Pattern(
                  "every user may write in the directory, and so lead its files to any file"
                  " {runner} may write or read; a run works only in a directory that no other"
                  " user may write")
            : Pattern(
                  "the group {group} may write in the directory, and so lead its files to any file"
                  " {runner} may write or read; a run works only in a directory that no other user"
                  " may write");
    throw Error(ErrorKind::kFileRead, subject,
                Worded(pattern, {{"group", writers.group}, {"runner", UserName(runner)}}));
  }
  for (std::filesystem::path above = real.parent_path();; above = above.parent_path()) {
    const struct stat status = DirectoryStatus(above, subject);
    if (status.st_uid != 0 && status.st_uid != runner) {
      const char* pattern =
          runner == 0 ? Pattern(
                            "the directory above it, {above}, belongs to {owner}, who could put"
                            " another directory in its place: run it as {owner}, or in a directory"
                            " that only root can change")
                      : Pattern(
                            "the directory above it, {above}, belongs to {owner}, who could put"
                            " another directory in its place: run it as {owner}, or in a directory"
                            " that only {runner} and root can change");
      throw Error(ErrorKind::kFileRead, subject,
                  Worded(pattern, {{"above", above.string()},
                                   {"owner", UserName(status.st_uid)},
                                   {"runner", UserName(runner)}}));
    }
    if (!(status.st_mode & S_ISVTX)) {
      if (const OtherWriters writers(status, runner); writers.any()) {
        const char* pattern =
            writers.everyone ? Pattern(
                                   "every user may write in the directory above it, {above}, and"
                                   " so put another directory in its place")
                             : Pattern(
                                   "the group {group} may write in the directory above it,"
                                   " {above}, and so put another directory in its place");
        throw Error(ErrorKind::kFileRead, subject,
                    Worded(pattern, {{"group", writers.group}, {"above", above.string()}}));
      }
    }
    if (above == above.root_path() || !above.has_relative_path()) break;
  }
  const std::filesystem::path given =
      WithoutTrailingSeparator(std::filesystem::absolute(named, ec).lexically_normal());
  return !ec && given == real ? directory : real;
}

std::filesystem::path FollowTrustedLinks(const std::filesystem::path& path, ErrorKind kind,
                                         const std::string& shown_name) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const uid_t runner = ::geteuid();
  // The names still to walk through, the next one last.
  std::vector<std::filesystem::path> rest;
  const auto push = [&rest](const std::filesystem::path& more) {
    const std::filesystem::path relative = more.relative_path();
    const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push(absolute);
  // Always free of links, so ".." is its parent.
  std::filesystem::path walked = absolute.root_path();
  int links = 0;
  while (!rest.empty()) {
    const std::filesystem::path part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      walked = walked.parent_path();
      continue;
    }
    std::filesystem::path next = walked / part;
    struct stat status {};
    // A name that does not exist (yet) is taken as it is, and so is everything after it.
    if (::lstat(next.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      walked = std::move(next);
      continue;
    }
    if (status.st_uid != runner && status.st_uid != 0) {
      // The path itself is named already.
      const char* pattern =
          next == absolute.lexically_normal()
              ? Pattern(
                    "a symbolic link of {owner}'s; a run as {runner} follows only links of its own"
                    " and of root's")
              : Pattern(
                    "{link} is a symbolic link of {owner}'s; a run as {runner} follows only links "
                    "of"
                    " its own and of root's");
      throw Error(kind, shown_name,
                  Worded(pattern, {{"link", next.string()},
                                   {"owner", UserName(status.st_uid)},
                                   {"runner", UserName(runner)}}));
    }
    if (++links > kMaxLinks) throw FileError(kind, shown_name, "cannot follow its link", ELOOP);
    const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
    if (ec) throw FileError(kind, shown_name, "cannot follow its link", ec.value());
    if (target.is_absolute()) walked = target.root_path();
    push(target);
  }
  return links == 0 ? path : walked;
}

}  // namespace movrel
