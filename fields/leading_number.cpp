// The number is first cut out of the text by hand into a canonical form (sign, digits, point,
// exponent); only that canonical form reaches std::from_chars, which is locale-independent.
#include "fields/leading_number.h"

#include <charconv>
#include <cmath>
#include <string>

namespace movrel {
namespace {

bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct LeadingNumber {
  std::string canonical;  // what from_chars reads; empty when there is no number
  bool integral = true;   // no point and no exponent
};

// Appends the run of digits at `pos` (ignored characters skipped) to `out`.
size_t TakeDigits(const std::string& text, size_t pos, std::string& out) {
  while (pos < text.size() && IsDigit(text[pos])) out += text[pos++];
  return pos;
}

LeadingNumber CutLeadingNumber(std::string_view raw) {
  std::string text;
  for (char c : raw) {
    if (!IsIgnored(c)) text += c;
  }
  LeadingNumber number;
  std::string& out = number.canonical;
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    if (text[pos] == '-') out += '-';
    ++pos;
  }
  size_t before = out.size();
  pos = TakeDigits(text, pos, out);
  bool whole_digits = out.size() > before;
  bool fraction_digits = false;
  if (pos + 1 <= text.size() && pos < text.size() && text[pos] == '.') {
    std::string fraction;
    size_t after = TakeDigits(text, pos + 1, fraction);
    fraction_digits = !fraction.empty();
    if (whole_digits || fraction_digits) {
      if (!whole_digits) out += '0';
      out += '.';
      out += fraction.empty() ? "0" : fraction;
      number.integral = false;
      pos = after;
    }
  }
  if (!whole_digits && !fraction_digits) return {};
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::string exponent = "e";
    size_t at = pos + 1;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent += text[at++];
    size_t digits_start = exponent.size();
    TakeDigits(text, at, exponent);
    if (exponent.size() > digits_start) {
      out += exponent;
      number.integral = false;
    }
  }
  return number;
}

// The power of ten of the first significant digit of a canonical text whose digits are not all
// zero: 0 for 1.5, -3 for 0.00123, 2 for 123e0. Saturates far outside any double's range.
int64_t DecimalOrder(const std::string& canonical) {
  size_t e = canonical.find('e');
  std::string_view mantissa(canonical.data(), e == std::string::npos ? canonical.size() : e);
  size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  size_t first = mantissa.find_first_of("123456789");
  int64_t order = first < point ? static_cast<int64_t>(point - first - 1)
                                : -static_cast<int64_t>(first - point);
  if (e == std::string::npos) return order;
  constexpr int64_t kFar = int64_t{1} << 40;
  bool negative = canonical[e + 1] == '-';
  int64_t exponent = 0;
  for (size_t i = e + 1; i < canonical.size() && exponent < kFar; ++i) {
    if (IsDigit(canonical[i])) exponent = exponent * 10 + (canonical[i] - '0');
  }
  return order + (negative ? -exponent : exponent);
}

double ToDouble(const std::string& canonical) {
  double value = 0;
  auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; the value's order of
    // magnitude tells the two apart (the exponent's sign does not: 1000e-1 is large).
    bool negative = canonical[0] == '-';
    bool tiny = DecimalOrder(canonical) < 0;
    return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  return value;
}

// Reads an integral canonical text exactly; nothing when it overflows int64.
std::optional<int64_t> ToInteger(const std::string& canonical) {
  int64_t value = 0;
  auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

double ParseLeadingNumber(std::string_view text) {
  LeadingNumber number = CutLeadingNumber(text);
  return number.canonical.empty() ? 0.0 : ToDouble(number.canonical);
}

// Plain digits, the form nearly every status and byte count has, need no canonical copy.
std::optional<int64_t> ReadPlainDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int64_t> LeadingNumberAsInteger(std::string_view text, int64_t min, int64_t max) {
  if (std::optional<int64_t> plain = ReadPlainDigits(text)) {
    if (*plain < min || *plain > max) return std::nullopt;
    return plain;
  }
  LeadingNumber number = CutLeadingNumber(text);
  if (number.canonical.empty())
    return min <= 0 && 0 <= max ? std::optional<int64_t>(0) : std::nullopt;
  std::optional<int64_t> value;
  if (number.integral) {
    value = ToInteger(number.canonical);
  } else {
    double rounded = std::nearbyint(ToDouble(number.canonical));  // ties to even
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0) {
      value = static_cast<int64_t>(rounded);
    }
  }
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

}  // namespace movrel
