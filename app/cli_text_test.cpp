// The words' plumbing: placeholders, the terminal's character set, the stages' status texts.
#include "app/cli_text.h"

#include <gtest/gtest.h>

#include <clocale>

#include "app/terminal_progress.h"

namespace movrel {
namespace {

// Checks Fill, ForTerminal and TranslatedStatus against literal strings. The locale is state
// shared by the whole process, so the tests that depend on it set it themselves first and do not
// rely on the order they run in. The Fill cases set none, since Fill only searches and copies
// bytes.
TEST(FillTest, ReplacesEachNamedPlaceholderAndLeavesUnknownOnesVisible) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"{file}: cannot open", "/srv/a b/access.log: cannot open"},
      {"{count} of {count}", "3 of 3"},
      {"{other} and {file}", "{other} and /srv/a b/access.log"},
      {"no placeholder", "no placeholder"},
      {"unclosed {file", "unclosed {file"},
      {"{}{count}", "{}3"},
      {"ログ{file}の{count}行目", "ログ/srv/a b/access.logの3行目"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fill(c.pattern, {{"file", "/srv/a b/access.log"}, {"count", "3"}}), c.expected)
        << c.pattern;
  }
  // A value is not searched again for placeholders.
  EXPECT_EQ(Fill("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "{b}x");
}

TEST(ForTerminalTest, TheCLocaleGetsOnlyAsciiAndUtf8GetsEverything) {
  // The byte \xff never occurs in valid UTF-8; the space after it also ends the hex escape.
  const std::string text = "ホスト www.例え.jp \xff ok";
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // Three question marks for ホスト, two for 例え and one for the stray byte.
  EXPECT_EQ(ForTerminal(text), "??? www.??.jp ? ok");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(ForTerminal(text), text);
  // Keeps the UTF-8 locale from carrying over into later tests.
  std::setlocale(LC_ALL, "C");
}

TEST(TranslatedStatusTest, TheStagesWordsBecomeEnglishOutsideAJapaneseLocale) {
  // In the C locale gettext returns the text it was asked for, so the English expected below needs
  // no installed catalogue.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const struct {
    const char* status;
    const char* expected;
  } cases[] = {
      {"ログを読み込み中...", "reading the log..."},
      {"ログを読み込み中(2000/10/10 13:55:36/www.example.co.jp)...",
       "reading the log (2000/10/10 13:55:36/www.example.co.jp)..."},
      {"ホスト名を問い合わせ中(3/10)...", "looking up host names (3/10)..."},
      {"HTML出力中(2000/10/10 13:55:36/http://www.example.co.jp/)...",
       "writing the page (2000/10/10 13:55:36/http://www.example.co.jp/)..."},
      {"中間ファイル削除中...", "clearing the work tables..."},
      // What the table does not know is shown as the stage says it.
      {"HTML出力中", "HTML出力中"},
      {"movrel.mdb: database is locked", "movrel.mdb: database is locked"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslatedStatus(c.status), c.expected) << c.status;
}

}  // namespace
}  // namespace movrel
