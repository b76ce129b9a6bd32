#include "merge/csv_fingerprint.h"

#include <gtest/gtest.h>

#include <string>

#include "files/text_file.h"
#include "testing/temp_dir.h"

namespace movrel {
namespace {

// Lines of 64 bytes, CR LF included, so that a piece of the digest can end with a line.
std::string Lines(size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    std::string line = "\"line " + std::to_string(text.size()) + "\"";
    line.resize(62, 'x');
    text += line + "\r\n";
  }
  text.resize(bytes);
  return text;
}

TEST(CsvFingerprintTest, AFileThatBeginsWithAnotherHasItsDigestForThatPrefix) {
  TempDir dir;
  const std::filesystem::path merged = dir / "merged.csv", grown = dir / "grown.csv";
  constexpr size_t kPiece = 1 << 20;
  // Around the pieces the digest is made of, on one thread and on several.
  for (size_t size : {size_t{64}, kPiece, kPiece + 64, 3 * kPiece - size_t{64} * 1000}) {
    for (int threads : {0, 3}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(threads) + " threads");
      const std::string text = Lines(size + 2 * kPiece);
      WriteFile(merged, text.substr(0, size));
      const CsvFingerprint old = FingerprintCsv(merged, "UTF-8", 0, threads);
      EXPECT_EQ(old.bytes, static_cast<int64_t>(size));
      EXPECT_EQ(old.lines, static_cast<int64_t>(size / 64));
      EXPECT_TRUE(old.rememberable);

      WriteFile(grown, text);
      const CsvFingerprint now = FingerprintCsv(grown, "UTF-8", old.bytes, threads);
      EXPECT_EQ(now.prefix_digest, old.digest);
      EXPECT_NE(now.digest, old.digest);
      EXPECT_NE(FingerprintCsv(grown, "EUC-JP", old.bytes, threads).prefix_digest, old.digest);
      std::string changed = text;
      changed[size - 3] = 'y';
      WriteFile(grown, changed);
      EXPECT_NE(FingerprintCsv(grown, "UTF-8", old.bytes, threads).prefix_digest, old.digest);
    }
  }
}

TEST(CsvFingerprintTest, OnlyAFileWhoseLastLineIsEndedCanBeRemembered) {
  // The merge sizes its item bar from reader_lines instead of reading the file twice.
  TempDir dir;
  const std::filesystem::path file = dir / "access.csv";
  struct Case {
    const char* text;
    bool rememberable;
    int64_t lines;
  };
  for (const Case& c :
       {Case{"a\r\nb\r\n", true, 2}, Case{"a\rb\r", true, 2}, Case{"a\r\nb", false, 1},
        Case{"a\nb\n", false, 0}, Case{"", false, 0}, Case{"\x1f\x8b\r\n", false, 0}}) {
    SCOPED_TRACE(c.text);
    WriteFile(file, c.text);
    const CsvFingerprint fingerprint = FingerprintCsv(file, "UTF-8", 4, 1);
    EXPECT_EQ(fingerprint.rememberable, c.rememberable);
    EXPECT_EQ(fingerprint.lines, c.lines);
    if (fingerprint.reader_lines) {
      EXPECT_EQ(*fingerprint.reader_lines, CountLines(file));
    }
  }
  EXPECT_FALSE(FingerprintCsv(file, "UTF-8", 4, 1).prefix_digest);  // gzip data: no digest
}

}  // namespace
}  // namespace movrel
