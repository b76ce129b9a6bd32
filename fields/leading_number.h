// The lenient reading of a number from the start of a text, as the log's status and byte
// fields and the address test need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace movrel {

// The value of the longest beginning of `text` that forms a decimal number: an optional sign,
// digits with an optional point (digits on at least one side of it), and an optional exponent
// (E or e, an optional sign, digits). Spaces, tabs and line feeds are ignored wherever they
// stand. A text that does not begin with a number gives 0. Never fails; hexadecimal, "inf"
// and "nan" are not numbers.
double ParseLeadingNumber(std::string_view text);

// The leading number of `text` rounded to the nearest integer, ties to even; nothing when it
// lies outside [min, max]. Integers are read exactly, whatever their size.
std::optional<int64_t> LeadingNumberAsInteger(std::string_view text, int64_t min, int64_t max);

}  // namespace movrel
