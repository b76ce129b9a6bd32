// Builds the English message of an Error: "subject: detail (in: statement)".
#include "base/error.h"

#include <cstring>

namespace movrel {
namespace {

std::string ComposeMessage(const std::string& subject, const std::string& detail,
                           const std::string& statement) {
  std::string message = subject.empty() ? detail : subject + ": " + detail;
  if (!statement.empty()) message += " (in: " + statement + ")";
  return message;
}

}  // namespace

Error::Error(ErrorKind kind, std::string subject, std::string detail, std::string statement)
    : std::runtime_error(ComposeMessage(subject, detail, statement)),
      kind_(kind),
      subject_(std::move(subject)),
      detail_(std::move(detail)),
      statement_(std::move(statement)) {}

Error::Error(ErrorKind kind, std::string subject, Wording wording)
    : Error(kind, std::move(subject), wording.Filled()) {
  wording_ = std::move(wording);
}

std::string Wording::FillPattern(std::string pattern,
                                 const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string place = "{" + name + "}";
    for (size_t at = 0; (at = pattern.find(place, at)) != std::string::npos; at += value.size()) {
      pattern.replace(at, place.size(), value);
    }
  }
  return pattern;
}

Error FileError(ErrorKind kind, const std::string& path, const std::string& action,
                int errno_value) {
  Error error(kind, path, action + ": " + std::strerror(errno_value));
  error.errno_value_ = errno_value;
  return error;
}

}  // namespace movrel
