// The command line's words. The code holds them in English; gettext's catalogue "movrel" gives
// them in the user's language (LC_MESSAGES, LANGUAGE), and what reaches the terminal is in the
// locale's character set: under C or POSIX only ASCII.
//
// To add a text: write it as Tr("...") (TrN for a count, Mark in a table translated later),
// run scripts/update-po.sh and translate the new entries of po/ja.po.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace movrel {

// Sets the locale from the environment and binds the catalogue: locale/ beside the executable
// when there is one (a build tree), else the directory the program was installed with.
void StartCliLanguage();

// `english` in the user's language; `english` itself when the catalogue has no translation.
const char* Tr(const char* english);
std::string Tr(const std::string& english);
// The form of `one` or `many` that fits the count `n`, in the user's language.
const char* TrN(const char* one, const char* many, int64_t n);
// Marks `english` for the catalogue without translating it, for tables that Tr looks up later.
constexpr const char* Mark(const char* english) { return english; }

// `pattern` with each "{name}" replaced by the value given for it; unknown names stay as they
// are, so a catalogue that lost a placeholder shows it rather than fails.
using Fills = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string Fill(std::string_view pattern, Fills values);

// `text` (UTF-8) in the character set of the locale's LC_CTYPE; a character it cannot show
// becomes "?", and under C or POSIX every character beyond ASCII does.
std::string ForTerminal(std::string_view text);
// Writes `text` ForTerminal to `stream`, then a line end.
void Print(std::ostream& stream, std::string_view text);

}  // namespace movrel
