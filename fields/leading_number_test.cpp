/*
 * Table-driven checks of the lenient number reading: first the value as a double, then values
 * beyond a double's range, then the rounded integer with its limits. Each failure prints the text
 * that caused it.
 */
#include "fields/leading_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace movrel {
namespace {

TEST(ParseLeadingNumberTest, ReadsTheLongestLeadingNumber) {
  const struct {
    const char* text;
    double value;
  } kCases[] = {
      {"200", 200}, {"404abc", 404}, {"1a", 1},        {"", 0},        {"-", 0},      {"abc", 0},
      {"+", 0},     {"1 234", 1234}, {"\t12\n3", 123}, {"-5", -5},     {"+7", 7},     {".6", 0.6},
      {"1.", 1},    {".", 0},        {"1.5", 1.5},     {"2.5e2", 250}, {"1E3", 1000}, {"1e", 1},
      {"1e+", 1},   {"1e-2", 0.01},  {"0x1A", 0},      {"inf", 0},     {"nan", 0},    {"1,5", 1},
      {"- 3", -3},  {"007", 7},      {"3.4.5", 3.4},   {"e5", 0},
  };
  // Reading stops where the number can no longer grow: "0x1A" gives the 0 before the x, and "1e+"
  // gives 1 because an exponent without digits is dropped. Blanks are removed beforehand, so "1
  // 234" is 1234.
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(ParseLeadingNumber(c.text), c.value) << c.text;
}

// Beyond a double's range the value itself, not the exponent's sign, decides: huge or zero.
TEST(ParseLeadingNumberTest, OutOfRangeIsHugeOrZeroByItsValue) {
  // With 400 zeros the digits alone leave a double's range of about 10^308, so the exponent has to
  // be added before huge and tiny can be told apart: 400 - 4 = 396 is huge, -401 + 5 = -396 is
  // zero.
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    double value;
  } kCases[] = {
      {"1" + zeros + "e-4", HUGE_VAL},    // about 10^396
      {"-1" + zeros + "e-4", -HUGE_VAL},  //
      {"0." + zeros + "1", 0},            // about 10^-401
      {"0." + zeros + "1e300", 1e-101},   // in range: read as it is
      {"0." + zeros + "1e5", 0},          // about 10^-396
      {"-0." + zeros + "1e5", -0.0},      //
      {"1e99999999999999999999", HUGE_VAL},
      {"1e-99999999999999999999", 0},
      {"0.001e311", 1e308},
  };
  for (const auto& c : kCases) EXPECT_DOUBLE_EQ(ParseLeadingNumber(c.text), c.value) << c.text;
  // Infinity fails the int64 range check and gives nothing, while a value too small for a double
  // becomes 0, which is a valid integer.
  EXPECT_EQ(LeadingNumberAsInteger("1" + zeros + "e-4", INT64_MIN, INT64_MAX), std::nullopt);
  EXPECT_EQ(LeadingNumberAsInteger("0." + zeros + "1", INT64_MIN, INT64_MAX), 0);
}

TEST(LeadingNumberAsIntegerTest, RoundsTiesToEvenAndChecksTheRange) {
  const struct {
    const char* text;
    int64_t min, max;
    // Nothing means out of range; a text without a number gives 0 instead, as these ranges contain
    // 0.
    std::optional<int64_t> value;
  } kCases[] = {
      {"1.5", INT32_MIN, INT32_MAX, 2},
      {"2.5", INT32_MIN, INT32_MAX, 2},
      {"3.5", INT32_MIN, INT32_MAX, 4},
      {"-2.5", INT32_MIN, INT32_MAX, -2},
      {"abc", INT32_MIN, INT32_MAX, 0},
      {"2147483647", INT32_MIN, INT32_MAX, 2147483647},
      {"2147483648", INT32_MIN, INT32_MAX, std::nullopt},
      {"2147483647.4", INT32_MIN, INT32_MAX, 2147483647},
      {"-2147483648", INT32_MIN, INT32_MAX, INT32_MIN},
      // Downloads over 2 GiB are real visits; bytes sent are 64-bit.
      {"3000000000", INT64_MIN, INT64_MAX, 3000000000},
      {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX},
      {"9223372036854775808", INT64_MIN, INT64_MAX, std::nullopt},
      // Exactly 2^63 through a point or an exponent: out of range, while -2^63 is in it.
      {"9223372036854775808.0", INT64_MIN, INT64_MAX, std::nullopt},
      {"9.223372036854775808e18", INT64_MIN, INT64_MAX, std::nullopt},
      {"-9223372036854775808.0", INT64_MIN, INT64_MAX, INT64_MIN},
      {"1e19", INT64_MIN, INT64_MAX, std::nullopt},
      {"1e999", INT64_MIN, INT64_MAX, std::nullopt},
      {"2.6e3", INT64_MIN, INT64_MAX, 2600},
  };
  // Rounding comes before the range check, so 2147483647.4 still fits int32. INT64_MAX has to be
  // read as an integer, since as a double it would round up to 2^63 and be refused.
  for (const auto& c : kCases) {
    EXPECT_EQ(LeadingNumberAsInteger(c.text, c.min, c.max), c.value) << c.text;
  }
}

}  // namespace
}  // namespace movrel
