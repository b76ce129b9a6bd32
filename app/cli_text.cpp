// gettext behind the command line's words. Translations are asked for in UTF-8, the program's
// own text, and converted only on the way out, with the rest of a message (paths, log text).
#include "app/cli_text.h"

#include <langinfo.h>
#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "base/text_codec.h"

namespace movrel {
namespace {

// Finds the message catalogue, looks texts up in it, fills their placeholders and converts the
// result to the locale's character set. StartCliLanguage has to run before the first lookup: until
// then the process is in the C locale, where gettext hands back the English text. Lookup and Fill
// work on UTF-8, so ForTerminal belongs last, on the finished message, as Print applies it.
constexpr char kDomain[] = "movrel";

std::filesystem::path CatalogueDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The error_code overloads keep a missing /proc or locale directory from throwing; either one
  // falls through to the fixed directory.
  if (!ec && std::filesystem::is_directory(exe.parent_path() / "locale", ec)) {
    return exe.parent_path() / "locale";
  }
#ifdef MOVREL_INSTALL_LOCALEDIR
  return MOVREL_INSTALL_LOCALEDIR;
#else
  return "/usr/share/locale";
#endif
}

bool IsAsciiCodeset(std::string_view codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

}  // namespace

void StartCliLanguage() {
  std::setlocale(LC_ALL, "");
  // gettext keeps its own copy of the directory name, so the temporary path may end with this
  // statement.
  bindtextdomain(kDomain, CatalogueDirectory().c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

const char* Tr(const char* english) { return dgettext(kDomain, english); }

std::string Tr(const std::string& english) { return Tr(english.c_str()); }

const char* TrN(const char* one, const char* many, int64_t n) {
  // ngettext takes an unsigned long; the forms of huge counts are the forms of many.
  const unsigned long count = n < 0 ? 0 : static_cast<unsigned long>(n);
  return dngettext(kDomain, one, many, count);
}

std::string Fill(std::string_view pattern, Fills values) {
  std::string filled;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t open = pattern.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    // An opening brace without a closing one ends the search; the text from pos on is copied after
    // the loop.
    if (close == std::string_view::npos) break;
    filled.append(pattern.substr(pos, open - pos));
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    const auto* value = values.begin();
    while (value != values.end() && value->first != name) ++value;
    filled.append(value != values.end() ? value->second : pattern.substr(open, close - open + 1));
    pos = close + 1;
  }
  filled.append(pattern.substr(pos));
  return filled;
}

std::string ForTerminal(std::string_view text) {
  const char* codeset = nl_langinfo(CODESET);
  std::string shown;
  if (IsAsciiCodeset(codeset)) {
    for (size_t pos = 0; pos < text.size();) {
      // Stepping by whole characters gives one "?" for each: the three bytes of ホ become a single
      // "?".
      const size_t length = CharLengthAt(text, pos);
      if (length == 1 && static_cast<unsigned char>(text[pos]) < 0x80) {
        shown += text[pos];
      } else {
        shown += '?';
      }
      pos += length;
    }
    return shown;
  }
  TextCodec(codeset).Encode(text, shown);
  return shown;
}

void Print(std::ostream& stream, std::string_view text) { stream << ForTerminal(text) << '\n'; }

}  // namespace movrel
