// The one error type of the core. A failure travels up as an Error until a front end turns it
// into an exit code or a message box; nothing in the core exits or shows anything itself.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace movrel {

// What kind of thing failed; the front ends word their own headline from it.
enum class ErrorKind {
  kDatabaseMissing,  // movrel.mdb is not there
  kDatabase,         // the database engine failed
  kDatabaseLinked,   // movrel.mdb has several names (hard links) and is not opened
  kFileRead,         // a file could not be opened or read
  kFileWrite,        // a file could not be created, written, renamed or deleted
  kInput,            // the input could not be used as it is
  kResolver,         // the name resolver could not be used at all
  kBusy,             // another run is working in the same program directory
  kLock,             // the program directory could not be locked for the run
};

// A cause worded from a pattern with named places ("{owner}") and their values, so that a front
// end may give it in its own language; in English it is the pattern with the values put in.
struct Wording {
  std::string pattern;
  std::vector<std::pair<std::string, std::string>> values;

  std::string Filled() const { return FillPattern(pattern, values); }
  // `pattern` (in any language) with each "{name}" of `values` replaced by its value.
  static std::string FillPattern(std::string pattern,
                                 const std::vector<std::pair<std::string, std::string>>& values);
};

// Marks a pattern of a Wording as a text of the front ends' catalogue.
constexpr const char* Pattern(const char* english) { return english; }

// A Wording of `pattern`, which Pattern() marks.
inline Wording Worded(const char* pattern,
                      std::vector<std::pair<std::string, std::string>> values) {
  return {pattern, std::move(values)};
}

class Error : public std::runtime_error {
 public:
  // `subject` names the file or table, `detail` is the cause in the system's or engine's own
  // words, `statement` the SQL that failed (empty where none did).
  Error(ErrorKind kind, std::string subject, std::string detail, std::string statement = {});
  // The same, with the cause worded: `detail()` is its English text.
  Error(ErrorKind kind, std::string subject, Wording wording);

  ErrorKind kind() const { return kind_; }
  const std::string& subject() const { return subject_; }
  const std::string& detail() const { return detail_; }
  const std::string& statement() const { return statement_; }
  // The system's error number behind the failure, 0 when there is none; a front end may word
  // the cause from it in its own language.
  int errno_value() const { return errno_value_; }
  // How the cause was worded; an empty pattern when it was given as plain text.
  const Wording& wording() const { return wording_; }

 private:
  friend Error FileError(ErrorKind, const std::string&, const std::string&, int);

  ErrorKind kind_;
  std::string subject_;
  std::string detail_;
  std::string statement_;
  int errno_value_ = 0;
  Wording wording_;
};

// An Error for a failed system call on `path`, with strerror(errno_value) as the cause and
// errno_value kept.
Error FileError(ErrorKind kind, const std::string& path, const std::string& action,
                int errno_value);

}  // namespace movrel
