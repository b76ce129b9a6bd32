// iconv does the work for locales other than UTF-8; for UTF-8 the bytes are already the
// program's text and pass through untouched, which keeps the common case fast.
#include "base/text_codec.h"

#include <langinfo.h>

#include <cerrno>
#include <stdexcept>

#include "base/ascii.h"

namespace movrel {
namespace {

// iconv_open says "no converter" with (iconv_t)-1, an integer made a pointer by its contract.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)

bool IsUtf8Name(std::string_view name) {
  std::string lowered = AsciiLower(name);
  return lowered == "utf-8" || lowered == "utf8" || lowered == "ansi_x3.4-1968" ||
         lowered == "ascii" || lowered == "us-ascii";
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void AppendEscape(unsigned char byte, std::string& out) {
  unsigned code = 0xDC00u + byte;
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// The raw byte behind an escape at `text[pos]`, or -1 when there is none.
int EscapedByteAt(std::string_view text, size_t pos) {
  if (pos + 2 >= text.size() || static_cast<unsigned char>(text[pos]) != 0xED) return -1;
  unsigned char second = static_cast<unsigned char>(text[pos + 1]);
  if (second != 0xB2 && second != 0xB3) return -1;
  unsigned char third = static_cast<unsigned char>(text[pos + 2]);
  if (!IsContinuation(third)) return -1;
  return 0x80 + ((second & 0x01) << 6) + (third & 0x3F);
}

iconv_t OpenConverter(const std::string& to, const std::string& from) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == kNoConverter) {
    throw std::runtime_error("the character set " + from + " is not supported");
  }
  return converter;
}

// Runs `converter` over `input`; at every byte it cannot take, `on_failure` is called with
// the failing position and returns how many input bytes it consumed.
template <typename OnFailure>
void Convert(iconv_t converter, std::string_view input, std::string& out, OnFailure on_failure) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char buffer[4096];
  size_t pos = 0;
  while (pos < input.size()) {
    char* in = const_cast<char*>(input.data() + pos);
    size_t in_left = input.size() - pos;
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    size_t rc = iconv(converter, &in, &in_left, &out_ptr, &out_left);
    out.append(buffer, out_ptr - buffer);
    pos = input.size() - in_left;
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) pos += on_failure(pos);
  }
}

}  // namespace

TextCodec TextCodec::ForLocale() {
  const char* codeset = nl_langinfo(CODESET);
  return TextCodec(codeset && *codeset ? codeset : "UTF-8");
}

TextCodec::TextCodec(std::string charset) : charset_(std::move(charset)) {
  if (IsUtf8Name(charset_)) return;
  decoder_ = OpenConverter("UTF-8", charset_);
  encoder_ = OpenConverter(charset_, "UTF-8");
}

TextCodec::TextCodec(TextCodec&& other) noexcept
    : charset_(std::move(other.charset_)), decoder_(other.decoder_), encoder_(other.encoder_) {
  other.decoder_ = nullptr;
  other.encoder_ = nullptr;
}

TextCodec::~TextCodec() {
  if (decoder_) iconv_close(decoder_);
  if (encoder_) iconv_close(encoder_);
}

void TextCodec::Decode(std::string_view bytes, std::string& out) const {
  if (is_utf8()) {
    out.append(bytes);
    return;
  }
  Convert(decoder_, bytes, out, [&](size_t pos) {
    AppendEscape(static_cast<unsigned char>(bytes[pos]), out);
    return size_t{1};
  });
}

void TextCodec::Encode(std::string_view text, std::string& out) const {
  if (is_utf8()) {
    out.append(text);
    return;
  }
  Convert(encoder_, text, out, [&](size_t pos) {
    int raw = EscapedByteAt(text, pos);
    if (raw >= 0) {
      out += static_cast<char>(raw);
      return size_t{3};
    }
    out += '?';
    return CharLengthAt(text, pos);
  });
}

std::string_view TextCodec::Decoded(std::string_view bytes, std::string& buffer) const {
  if (is_utf8()) return bytes;
  buffer.clear();
  Decode(bytes, buffer);
  return buffer;
}

std::string_view TextCodec::Encoded(std::string_view text, std::string& buffer) const {
  if (is_utf8()) return text;
  buffer.clear();
  Encode(text, buffer);
  return buffer;
}

size_t CharLengthAt(std::string_view text, size_t pos) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length = lead < 0x80                    ? 1
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                  : lead >= 0xE0                 ? 3
                  : lead >= 0xC2                 ? 2
                                                 : 1;
  if (length == 1 || lead > 0xF4) return 1;
  if (pos + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  }
  return length;
}

size_t CountChars(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += CharLengthAt(text, pos)) ++count;
  return count;
}

size_t AdvanceChars(std::string_view text, size_t pos, size_t n) {
  for (; n > 0; --n) {
    if (pos >= text.size()) return std::string_view::npos;
    pos += CharLengthAt(text, pos);
  }
  return pos;
}

std::string_view FirstChars(std::string_view text, size_t n) {
  if (text.size() <= n) return text;  // never more characters than bytes
  size_t end = 0;
  for (; n > 0 && end < text.size(); --n) end += CharLengthAt(text, end);
  return text.substr(0, end);
}

std::string_view CharRange(std::string_view text, size_t first, size_t last) {
  if (first < 1 || last < first) return {};
  if (IsAscii(text.substr(0, last))) {
    // One byte per character up to `last`, the usual case of a log's time field.
    if (first > text.size()) return {};
    return text.substr(first - 1, last - first + 1);
  }
  size_t begin = AdvanceChars(text, 0, first - 1);
  if (begin == std::string_view::npos) return {};
  return FirstChars(text.substr(begin), last - first + 1);
}

}  // namespace movrel
