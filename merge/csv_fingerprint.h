// A digest of access.csv that tells whether a file begins with the very bytes an earlier merge
// read, so that the merge can pass over the records it knows to be stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/text_codec.h"
#include "store/database.h"

namespace movrel {

// What decides, besides the file's bytes, whether its records are refused: the charset they are
// read in, and accesslog's definition with its indexes and triggers (a unique index or a trigger
// of the owner's may refuse records that the store then does not hold). The host summary's own
// triggers are left out, so that it reads the same whether they are on or off.
std::string RecordReading(Database& db, const TextCodec& codec);

struct CsvFingerprint {
  int64_t bytes = 0;  // the file's length
  int64_t lines = 0;  // its complete lines: those that end with a line end
  // The lines a LineReader reads from it, the last one unended included; absent for gzip data,
  // whose lines are those of what it inflates to.
  std::optional<int64_t> reader_lines;
  // Whether the file ends with a line end (no line of it can grow by bytes added after it)
  // and is read as it is (not inflated as gzip data): only then can it be remembered.
  bool rememberable = false;
  std::string digest;  // over the whole file
  // Over the first `prefix_bytes` asked for; absent when the file is shorter or gzip data.
  std::optional<std::string> prefix_digest;
};

// Reads the file at `path` on `threads` threads besides the calling one and returns its digest,
// and that of its first `prefix_bytes` when it has as many. A digest is SHA-256 in hex over
// `reading` (whatever besides the bytes decides what their records are, such as the charset),
// the length, and the SHA-256 digests of the bytes in pieces of 1 MiB, which the threads compute
// at once. Fails with kFileRead when the file cannot be read.
CsvFingerprint FingerprintCsv(const std::filesystem::path& path, const std::string& reading,
                              int64_t prefix_bytes, int threads);

}  // namespace movrel
