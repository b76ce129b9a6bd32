// Standard input as a log file. The log is read more than once (its lines are counted before
// they are converted, and the hosts may be looked up first), and a pipe gives its bytes once:
// they are copied to a file of the program's directory, which is removed again.
#pragma once

#include <unistd.h>

#include <filesystem>

namespace movrel {

inline constexpr char kStandardInputFileName[] = "access.stdin.tmp";

// The copy of standard input, made on first use and removed with this object, as is one that an
// interrupted run left.
class StandardInputCopy {
 public:
  // Nothing is read until Path() is first called. `input` is the descriptor to copy.
  explicit StandardInputCopy(std::filesystem::path path, int input = STDIN_FILENO)
      : path_(std::move(path)), input_(input) {}
  ~StandardInputCopy();
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;

  // The file that holds all the bytes of the input, copied to its end at the first call. A file
  // an interrupted run left there is replaced; the copy is created anew, never through a link,
  // readable by the user alone. Fails with kFileRead or kFileWrite.
  const std::filesystem::path& Path();

 private:
  void Copy();

  std::filesystem::path path_;
  int input_;
  bool copied_ = false;  // the copy is made, or was begun by a Path() that failed
};

}  // namespace movrel
