// A digest of access.csv that tells whether a file begins with the very bytes an earlier merge
// read, so that the merge can pass over the records it knows to be stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace movrel {

struct CsvFingerprint {
  int64_t bytes = 0;                // the file's length, as the stages read it
  int64_t lines = 0;                // its complete lines: those that end with a line end
  bool ends_with_line_end = false;  // no line of the file can grow by bytes added after it
  std::string digest;               // over the whole file
  // Over the first `prefix_bytes` asked for; absent when the file is shorter.
  std::optional<std::string> prefix_digest;
};

// Reads the file at `path` (as LineReader would, gzip data inflated) and returns its digest, and
// that of its first `prefix_bytes` when it has as many. A digest is SHA-256 in hex over
// `reading` (whatever besides the bytes decides what their records are, such as the charset)
// and the bytes. Fails with kFileRead as reading the file does.
CsvFingerprint FingerprintCsv(const std::filesystem::path& path, std::string reading,
                              int64_t prefix_bytes);

}  // namespace movrel
