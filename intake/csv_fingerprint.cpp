// SHA-256 rather than a faster hash: the file holds what visitors sent, and a digest whose
// collisions can be made would let a forged file pass for the merged one.
#include "intake/csv_fingerprint.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/text_file.h"

namespace movrel {
namespace {

// Names the way this program reads access.csv into records; a program that reads them
// otherwise must name it anew, so that what an older one merged is not taken for its own.
constexpr std::string_view kRecordReading = "access.csv records, version 1";

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

void Check(int ok) {
  if (ok != 1) throw Error(ErrorKind::kFileRead, "access.csv", "its SHA-256 digest failed");
}

DigestContext NewContext() {
  DigestContext context(EVP_MD_CTX_new());
  if (!context) throw std::bad_alloc();
  return context;
}

void Update(EVP_MD_CTX* context, std::string_view bytes) {
  Check(EVP_DigestUpdate(context, bytes.data(), bytes.size()));
}

// The digest of what `context` has taken so far, leaving it as it is.
std::string HexDigest(const EVP_MD_CTX* context) {
  DigestContext copy = NewContext();
  Check(EVP_MD_CTX_copy_ex(copy.get(), context));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(copy.get(), digest, &size));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

CsvFingerprint FingerprintCsv(const std::filesystem::path& path, std::string reading,
                              int64_t prefix_bytes) {
  DigestContext context = NewContext();
  Check(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr));
  Update(context.get(), kRecordReading);
  Update(context.get(), std::string_view("\0", 1));
  Update(context.get(), std::to_string(reading.size()));
  Update(context.get(), std::string_view("\0", 1));
  Update(context.get(), reading);
  CsvFingerprint fingerprint;
  if (prefix_bytes == 0) fingerprint.prefix_digest = HexDigest(context.get());
  BlockReader reader(path);
  std::string_view block;
  char last = 0, before_last = 0;
  while (reader.Next(block)) {
    const int64_t begin = fingerprint.bytes;
    if (begin < prefix_bytes && prefix_bytes <= begin + static_cast<int64_t>(block.size())) {
      const size_t head = static_cast<size_t>(prefix_bytes - begin);
      Update(context.get(), block.substr(0, head));
      fingerprint.prefix_digest = HexDigest(context.get());
      Update(context.get(), block.substr(head));
    } else {
      Update(context.get(), block);
    }
    // LineReader ends a line at every CR (a LF right after it belongs to that end).
    fingerprint.lines += std::count(block.begin(), block.end(), '\r');
    fingerprint.bytes += static_cast<int64_t>(block.size());
    before_last = block.size() >= 2 ? block[block.size() - 2] : last;
    last = block.back();
  }
  fingerprint.ends_with_line_end = last == '\r' || (last == '\n' && before_last == '\r');
  fingerprint.digest = HexDigest(context.get());
  return fingerprint;
}

}  // namespace movrel
