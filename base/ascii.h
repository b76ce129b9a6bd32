// ASCII-only helpers: host names, domains and the name cache ignore letter case only for A-Z,
// whatever the locale, so that every part of the program and SQLite's NOCASE agree.
#pragma once

#include <string>
#include <string_view>

namespace movrel {

// `c` lowered when it is one of A-Z; every other byte stays as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with the ASCII letters A-Z lowered; every other byte stays as it is.
std::string AsciiLower(std::string_view text);

// Whether `a` and `b` are equal once A-Z are lowered in both.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace movrel
