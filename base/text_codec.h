// Text inside the program is UTF-8; text files are in the locale's character set. TextCodec
// converts between the two. A byte of a file that does not decode is kept as a private escape
// (U+DC80 to U+DCFF, one per byte) and written back as the same byte, so nothing is lost.
//
// Character counting follows the same idea: a well-formed UTF-8 sequence (the escapes included)
// is one character, and so is every byte that is not part of one.
#pragma once

#include <iconv.h>

#include <memory>
#include <string>
#include <string_view>

namespace movrel {

class TextCodec {
 public:
  // The codec of the current locale (LC_CTYPE, set by the front end with setlocale). The C and
  // POSIX locales count as UTF-8.
  static TextCodec ForLocale();
  // The codec of a named character set, as iconv knows it ("UTF-8", "EUC-JP", "SHIFT_JIS").
  explicit TextCodec(std::string charset);

  TextCodec(TextCodec&&) noexcept;
  ~TextCodec();

  const std::string& charset() const { return charset_; }
  // When true, Decode and Encode copy bytes unchanged.
  bool is_utf8() const { return decoder_ == nullptr; }

  // Appends the UTF-8 form of `bytes` to `out`.
  void Decode(std::string_view bytes, std::string& out) const;
  // Appends the locale form of `text` to `out`; a character the locale cannot show becomes "?".
  void Encode(std::string_view text, std::string& out) const;

  // The UTF-8 form of `bytes`: `bytes` themselves for UTF-8, else decoded into `buffer`, which
  // the result then points into. For per-line loops that reuse one buffer.
  std::string_view Decoded(std::string_view bytes, std::string& buffer) const;
  // The locale form of `text`, in the same way.
  std::string_view Encoded(std::string_view text, std::string& buffer) const;

 private:
  std::string charset_;
  iconv_t decoder_ = nullptr;
  iconv_t encoder_ = nullptr;
};

// The byte length of the character that starts at `text[pos]` (1 to 4).
size_t CharLengthAt(std::string_view text, size_t pos);
// The number of characters in `text`.
size_t CountChars(std::string_view text);
// The byte offset `n` characters after `pos`, or npos when `text` ends first.
size_t AdvanceChars(std::string_view text, size_t pos, size_t n);
// The first `n` characters of `text` (all of it when it is shorter).
std::string_view FirstChars(std::string_view text, size_t n);
// Characters `first` (1-based) to `last` of `text`, as far as they exist.
std::string_view CharRange(std::string_view text, size_t first, size_t last);

}  // namespace movrel
