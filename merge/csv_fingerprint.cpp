// SHA-256 rather than a faster hash: the file holds what visitors sent, and a digest whose
// collisions can be made would let a forged file pass for the merged one.
//
// The file is read apart from the merge's own reading of it. That is sound because access.csv
// is the run's own work file, written by stage 1 of the same run under the run lock.
#include "merge/csv_fingerprint.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sha256.h"
#include "files/text_file.h"
#include "store/host_summary.h"
#include "workers/ordered_workers.h"

namespace movrel {
namespace {

// Names the way this program reads access.csv into records; a program that reads them
// otherwise must name it anew, so that what an older one merged is not taken for its own.
constexpr std::string_view kRecordReading = "access.csv records, version 1";

constexpr int64_t kPieceBytes = 1 << 20;

// access.csv opened once, as every file the program reads is (a regular file only, never waited
// on), and read at any offset by any thread.
class File {
 public:
  explicit File(const std::filesystem::path& path)
      : file_(path, path.filename().string()), size_(file_.Size()) {}
  int64_t size() const { return size_; }
  // Reads the `count` bytes at `offset` into `buffer`.
  void Read(int64_t offset, size_t count, std::string& buffer) const {
    if (!file_.ReadAt(offset, count, buffer)) {
      throw Error(ErrorKind::kFileRead, file_.name(), "became shorter while it was read");
    }
  }

 private:
  OpenedFile file_;
  int64_t size_;
};

// One piece of the file: its digest, its CRs, and the digest of its bytes before `prefix_bytes`
// when that falls inside it.
struct Piece {
  std::string digest, head_digest;
  int64_t line_ends = 0;
};

void DigestPiece(const File& file, int64_t index, int64_t prefix_bytes, std::string& buffer,
                 Piece& piece) {
  const int64_t begin = index * kPieceBytes;
  const int64_t size = std::min(kPieceBytes, file.size() - begin);
  file.Read(begin, static_cast<size_t>(size), buffer);
  const std::string_view bytes(buffer);
  Sha256 sha(ErrorKind::kFileRead, "access.csv");
  if (begin < prefix_bytes && prefix_bytes < begin + size) {
    sha.Update(bytes.substr(0, static_cast<size_t>(prefix_bytes - begin)));
    piece.head_digest = sha.Digest();
    sha.Update(bytes.substr(static_cast<size_t>(prefix_bytes - begin)));
  } else {
    sha.Update(bytes);
  }
  piece.digest = sha.Digest();
  // LineReader ends a line at every CR (a LF right after it belongs to that end).
  piece.line_ends = std::count(bytes.begin(), bytes.end(), '\r');
}

// The digests of all pieces, computed on `threads` threads and the calling one.
std::vector<Piece> DigestPieces(const File& file, int64_t prefix_bytes, int threads) {
  std::vector<Piece> pieces(static_cast<size_t>((file.size() + kPieceBytes - 1) / kPieceBytes));
  ForEachIndex(pieces.size(), threads, [&](size_t i, std::string& buffer) {
    DigestPiece(file, static_cast<int64_t>(i), prefix_bytes, buffer, pieces[i]);
  });
  return pieces;
}

// The digest of the file's first `length` bytes from the digests of its pieces: those wholly
// within, and of the piece that `length` ends inside, its digest when it is the file's last
// (`whole_file`), else that of its head.
std::string CombinedDigest(const std::string& reading, int64_t length, bool whole_file,
                           const std::vector<Piece>& pieces) {
  Sha256 sha(ErrorKind::kFileRead, "access.csv");
  sha.Update(kRecordReading);
  for (const std::string& text :
       {std::to_string(reading.size()), reading, std::to_string(length)}) {
    sha.Update(std::string_view("\0", 1));
    sha.Update(text);
  }
  const size_t whole_pieces = static_cast<size_t>(length / kPieceBytes);
  for (size_t i = 0; i < whole_pieces; ++i) sha.Update(pieces[i].digest);
  if (length % kPieceBytes != 0) {
    const Piece& last = pieces[whole_pieces];
    sha.Update(whole_file ? last.digest : last.head_digest);
  }
  return Hex(sha.Digest());
}

bool EndsWithLineEnd(const File& file) {
  if (file.size() == 0) return false;
  std::string tail;
  const int64_t count = std::min<int64_t>(2, file.size());
  file.Read(file.size() - count, static_cast<size_t>(count), tail);
  return tail.back() == '\r' || (tail == "\r\n");
}

bool IsGzipData(const File& file) {
  if (file.size() < 2) return false;
  std::string head;
  file.Read(0, 2, head);
  return head == "\x1f\x8b";  // LineReader inflates a file that begins so
}

}  // namespace

std::string RecordReading(Database& db, const TextCodec& codec) {
  std::string reading = codec.charset();
  for (RecordSet row(db,
                     "select type, name, sql from sqlite_schema where tbl_name = 'accesslog'"
                     " order by type, name");
       !row.Eof(); row.MoveNext()) {
    if (row.Text(0) == "trigger" && IsHostSummaryTrigger(row.Text(2))) continue;
    for (int column = 0; column < 3; ++column) {
      reading += '\0';
      reading += row.Text(column);
    }
  }
  return reading;
}

CsvFingerprint FingerprintCsv(const std::filesystem::path& path, const std::string& reading,
                              int64_t prefix_bytes, int threads) {
  const File file(path);
  CsvFingerprint fingerprint;
  fingerprint.bytes = file.size();
  if (IsGzipData(file)) return fingerprint;
  const std::vector<Piece> pieces = DigestPieces(file, prefix_bytes, threads);
  for (const Piece& piece : pieces) fingerprint.lines += piece.line_ends;
  fingerprint.rememberable = EndsWithLineEnd(file);
  fingerprint.reader_lines = fingerprint.lines + (file.size() > 0 && !fingerprint.rememberable);
  fingerprint.digest = CombinedDigest(reading, file.size(), true, pieces);
  if (prefix_bytes <= file.size()) {
    fingerprint.prefix_digest =
        CombinedDigest(reading, prefix_bytes, prefix_bytes == file.size(), pieces);
  }
  return fingerprint;
}

}  // namespace movrel
