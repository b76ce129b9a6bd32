#include "base/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace movrel {

struct Sha256::Context {
  Context() : md(EVP_MD_CTX_new()) {
    if (md == nullptr) throw std::bad_alloc();
  }
  Context(const Context&) = delete;
  ~Context() { EVP_MD_CTX_free(md); }
  EVP_MD_CTX* md;
};

Sha256::Sha256(ErrorKind kind, std::string file)
    : context_(std::make_unique<Context>()), kind_(kind), file_(std::move(file)) {
  Check(EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;

void Sha256::Check(int ok) const {
  if (ok != 1) throw Error(kind_, file_, "its SHA-256 digest failed");
}

void Sha256::Update(std::string_view bytes) {
  Check(EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()));
}

// Finished on a copy, so that this one goes on.
std::string Sha256::Digest() const {
  const Context copy;
  Check(EVP_MD_CTX_copy_ex(copy.md, context_->md));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(copy.md, digest, &size));
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

}  // namespace movrel
