// The leading-number parser against an exact reference: the same number cut out independently
// and read by the C library's strtod, which rounds exactly, overflows to infinity for a value too
// large and underflows to zero (or a subnormal) for a tiny one, whatever the exponent looks like.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fields/leading_number.h"

using movrel::fuzz::Require;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number by its grammar: [sign] digits [. digits] [e [sign] digits], spaces, tabs and
// line feeds ignored anywhere; "0" when there is none.
std::string Reference(std::string_view raw) {
  std::string t;
  for (char c : raw) {
    if (c != ' ' && c != '\t' && c != '\n') t += c;
  }
  size_t i = 0;
  std::string out;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out += t[i++];
  size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) out += t[i++], ++digits;
  if (i < t.size() && t[i] == '.' && (digits > 0 || (i + 1 < t.size() && IsDigit(t[i + 1])))) {
    out += t[i++];
    while (i < t.size() && IsDigit(t[i])) out += t[i++], ++digits;
  }
  if (digits == 0) return "0";
  if (i + 1 < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (t[j] == '+' || t[j] == '-') exponent += t[j++];
    bool any = false;
    while (j < t.size() && IsDigit(t[j])) exponent += t[j++], any = true;
    if (any) out += exponent;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // strtod's cost grows with the digits; the rules do not
  std::string_view text = movrel::fuzz::Text(data, size);
  const double expected = std::strtod(Reference(text).c_str(), nullptr);
  const double got = movrel::ParseLeadingNumber(text);
  // A subnormal may read as zero: below the smallest normal double, tiny is 0.
  Require((got == expected && std::signbit(got) == std::signbit(expected)) ||
          (got == 0 && std::fabs(expected) < DBL_MIN));
  return 0;
}
