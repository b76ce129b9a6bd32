// Writing a file anew that as a rule begins with what it held before: a file made from an input
// that only grows (a CSV file converted from a log), or made again from the same input. The new
// content is compared with the old one as it comes, and nothing is written while they agree:
//   - the same bytes again leave the file as it was, its time of change included;
//   - new bytes after the whole old content are appended to the file, which keeps its name,
//     owner and mode; a failed write, or an instance destroyed without Commit, cuts the file back
//     to its old length (a run killed in the middle may leave part of the new bytes after the old
//     ones, until a later one writes it again);
//   - anything else (a difference within the old content, a shorter file, no file yet, a file
//     with other hard links that must keep the old content) replaces the file whole, as
//     FileReplacement does, with the agreeing part copied from the old file.
// So the file ends with the same bytes as if it had been written whole, at the cost of reading
// the old content once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/descriptor.h"
#include "files/file_replacement.h"
#include "files/text_file.h"

namespace movrel {

class RenewedFile {
 public:
  // `path` is replaced as FileReplacement replaces it (links followed as it follows them), with
  // the new content in `path` + ".tmp" when it is written whole; `shown_name` names it in errors.
  RenewedFile(const std::filesystem::path& path, std::string shown_name);
  RenewedFile(const RenewedFile&) = delete;
  // Without Commit: the file as it was before.
  ~RenewedFile();

  void Write(std::string_view bytes);

  // Ends the new content and puts it in place; fails with kFileWrite, leaving the old file as it
  // was.
  void Commit();

  enum class Outcome { kUnchanged, kAppended, kReplaced };
  // What Commit did.
  Outcome outcome() const { return outcome_; }

 private:
  void StartAppending();
  void StartReplacing();
  void Append(std::string_view bytes);
  void FlushAppended();
  [[noreturn]] void Fail(const char* action, int cause);

  enum class Mode { kComparing, kAppending, kReplacing };

  FileReplacement replacement_;
  Mode mode_ = Mode::kComparing;
  std::optional<OpenedFile> old_;     // the old file, read; none when there is none to compare with
  std::optional<Descriptor> append_;  // the same file, written at its end
  off_t old_size_ = 0;
  off_t agreed_ = 0;  // the bytes written so far, all equal to the old file's first ones
  bool may_append_ = false;
  std::string old_bytes_;  // the old file's bytes from `old_bytes_at_` on
  off_t old_bytes_at_ = 0;
  std::string pending_;    // appended bytes not yet written
  off_t appended_to_ = 0;  // where the next appended bytes go
  std::optional<FileWriter> fresh_;
  bool committed_ = false;
  Outcome outcome_ = Outcome::kUnchanged;
};

}  // namespace movrel
