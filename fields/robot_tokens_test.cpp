/*
 * Checks that a list in the built-in format gives its tokens, that those are lowered and freed of
 * repeats, and that well-known robots are among the built-in ones.
 */
#include "fields/robot_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace movrel {
namespace {

TEST(RobotTokensTest, TheListFileGivesItsTokensAndTheTokensInEffect) {
  EXPECT_EQ(RobotTokensOfList("# comment\n\n  Googlebot \r\nYahoo! Slurp\n#x\nbingbot"),
            (std::vector<std::string>{"Googlebot", "Yahoo! Slurp", "bingbot"}));
  // A token of spaces alone counts as empty, and "googlebot" repeats "Googlebot" once lowered, so
  // five entries leave two.
  EXPECT_EQ(TokensInEffect({"Googlebot", " ", "googlebot", "Yahoo! Slurp", ""}),
            (std::vector<std::string>{"googlebot", "yahoo! slurp"}));
  const std::vector<std::string>& built_in = BuiltInRobotTokens();
  for (const char* token : {"Googlebot", "bingbot", "Baiduspider", "YandexBot", "Yahoo! Slurp",
                            "archive.org_bot", "MJ12bot", "GPTBot", "ia_archiver"}) {
    EXPECT_NE(std::find(built_in.begin(), built_in.end(), token), built_in.end()) << token;
  }
}

}  // namespace
}  // namespace movrel
