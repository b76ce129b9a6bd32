// SHA-256 (the system's OpenSSL) over bytes given in pieces, its failures turned into Errors that
// name the file whose bytes it takes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace movrel {

class Sha256 {
 public:
  // A failure of the digest fails with `kind`, naming `file`.
  Sha256(ErrorKind kind, std::string file);
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void Update(std::string_view bytes);
  // The digest (32 bytes) of what it has taken so far; it may take more after.
  std::string Digest() const;

 private:
  void Check(int ok) const;

  struct Context;
  std::unique_ptr<Context> context_;
  ErrorKind kind_;
  std::string file_;
};

// `bytes` in lower-case hex, two digits a byte.
std::string Hex(std::string_view bytes);

}  // namespace movrel
