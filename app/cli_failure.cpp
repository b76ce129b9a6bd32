// The core's failures carry the kind, the subject, the cause in the system's or engine's words
// and the errno behind it; this unit words them for the owner at a terminal or in a cron mail.
#include "app/cli_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/cli_text.h"
#include "base/stage.h"

namespace movrel {
namespace {

// The core's fixed words for what failed (as its file errors begin) and for why a log line was
// skipped; the catalogue has them, and Tr finds them in the core's messages.
[[maybe_unused]] constexpr const char* kCoreWords[] = {
    Mark("cannot open"),
    Mark("cannot read"),
    Mark("cannot create"),
    Mark("cannot write"),
    Mark("cannot delete"),
    Mark("cannot lock"),
    Mark("no such directory"),
    Mark("not a regular file; it is not read"),
    Mark("not a regular file; it is left as it is"),
    Mark("changed while it was read"),
    Mark("became shorter"),
    Mark("already exists; it is left as it is"),
    Mark("the file cannot be written"),
    Mark("is longer than 1 MiB"),
    Mark("lacks the space after the host"),
    Mark("lacks the space after the remote log name"),
    Mark("lacks the space after the remote user"),
    Mark("lacks the opening bracket of the time"),
    Mark("lacks the closing bracket of the time"),
    Mark("lacks the opening quote of the request line"),
    Mark("lacks the closing quote of the request line"),
    Mark("lacks the space before the status"),
    Mark("lacks the space after the status"),
    Mark("lacks the space after the bytes sent"),
    Mark("lacks the opening quote of the referrer"),
    Mark("lacks the closing quote of the referrer"),
    Mark("lacks the opening quote of the user agent"),
    Mark("lacks the closing quote of the user agent"),
    Mark("a JSON log line, which is not read: have the server write the combined format"
         " (Apache: LogFormat ... combined; nginx: log_format combined)"),
    Mark("a W3C extended log line (IIS), which is not read: have the server write the NCSA or the"
         " combined format (IIS: log file format NCSA; Apache: LogFormat ... combined)"),
};

bool NamesAFile(ErrorKind kind) {
  return kind == ErrorKind::kFileRead || kind == ErrorKind::kFileWrite ||
         kind == ErrorKind::kDatabase || kind == ErrorKind::kDatabaseMissing ||
         kind == ErrorKind::kDatabaseLinked;
}

std::filesystem::path ShownPath(const Error& failure, const std::filesystem::path& directory) {
  std::filesystem::path subject = failure.subject();
  if (subject == kStandardInputName) return Tr(kStandardInputName);
  if (directory.empty() || subject.empty() || subject.is_absolute() ||
      !NamesAFile(failure.kind())) {
    return subject;
  }
  return (directory / subject).lexically_normal();
}

// The cause in the user's language: the core's action words translated, the system's words
// (already in the locale's language) kept.
std::string Cause(const Error& failure) {
  if (const Wording& wording = failure.wording(); !wording.pattern.empty()) {
    return Wording::FillPattern(Tr(wording.pattern), wording.values);
  }
  const std::string& detail = failure.detail();
  if (failure.errno_value() != 0) {
    const std::string system = std::string(": ") + std::strerror(failure.errno_value());
    if (detail.size() > system.size() &&
        detail.compare(detail.size() - system.size(), system.size(), system) == 0) {
      return Tr(detail.substr(0, detail.size() - system.size())) + system;
    }
  }
  return Tr(detail);
}

std::string UserName() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "$USER";
}

// The group of `path`, or of the nearest directory above it that the user may look at.
std::string GroupOf(std::filesystem::path path) {
  for (; !path.empty() && path != path.root_path(); path = path.parent_path()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    const group* entry = getgrgid(st.st_gid);
    if (entry == nullptr || st.st_gid == 0) return "";
    return entry->gr_name;
  }
  return "";
}

}  // namespace

std::string LogGroupHint(const std::filesystem::path& path) {
  const std::string shown = path.lexically_normal().string();
  if (shown.rfind("/var/log/", 0) != 0) return "";
  std::string group = GroupOf(path);
  if (group.empty()) group = "adm";
  return Fill(Tr("; reading it needs membership of the group {group}"
                 " (sudo adduser {user} {group}, then log in again)"),
              {{"group", group}, {"user", UserName()}});
}

std::string FailureText(const Error& failure, const std::filesystem::path& directory) {
  if (failure.kind() == ErrorKind::kBusy && !directory.empty()) {
    return Fill(Tr("another run is working in {directory}; with --wait a run waits for it to end"
                   " instead"),
                {{"directory", directory.string()}});
  }
  const std::string file = ShownPath(failure, directory).string();
  if (failure.kind() == ErrorKind::kDatabaseMissing && !directory.empty()) {
    return Fill(Tr("{file}: no such file (create an empty one with movrel-cli --init --dir"
                   " {directory})"),
                {{"file", file}, {"directory", directory.string()}});
  }
  if (failure.kind() == ErrorKind::kDatabaseLinked) {
    return Fill(Tr("{file} has more than one name (hard links), so it is not opened: SQLite looks"
                   " for the journal of an interrupted run only beside the name in use, and a run"
                   " through another name could damage the store. Keep one name and make the"
                   " others symbolic links to it (ln -s)"),
                {{"file", file}});
  }
  std::string text = Cause(failure);
  if (!file.empty()) text = file + ": " + text;
  if (failure.kind() == ErrorKind::kFileRead && failure.errno_value() == EACCES) {
    text += LogGroupHint(file);
  }
  if (!failure.statement().empty()) {
    text += Fill(Tr(" (in: {statement})"), {{"statement", failure.statement()}});
  }
  return text;
}

}  // namespace movrel
