// ASCII-only helpers: host names, domains and the name cache ignore letter case only for A-Z,
// whatever the locale, so that every part of the program and SQLite's NOCASE agree.
#pragma once

#include <string>
#include <string_view>

namespace movrel {

// `text` with the ASCII letters A-Z lowered; every other byte stays as it is.
std::string AsciiLower(std::string_view text);

}  // namespace movrel
