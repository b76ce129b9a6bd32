#include "base/text_codec.h"

#include <gtest/gtest.h>

namespace movrel {
namespace {

TEST(CharCountTest, CountsCharactersAndStrayBytes) {
  EXPECT_EQ(CountChars("abc"), 3u);
  EXPECT_EQ(CountChars("ログ"), 2u);
  EXPECT_EQ(CountChars("a\xff"
                       "b"),
            3u);                          // a stray byte is one character
  EXPECT_EQ(CountChars("\xe3\x83"), 2u);  // a cut sequence is two stray bytes
  EXPECT_EQ(FirstChars("ログを読む", 2), "ログ");
  EXPECT_EQ(CharRange("10/Oct/2000:13:55:36 +0900", 13, 20), "13:55:36");
  EXPECT_EQ(CharRange("short", 13, 20), "");
  EXPECT_EQ(AdvanceChars("ab", 0, 3), std::string_view::npos);
}

TEST(TextCodecTest, Utf8PassesBytesThroughUnchanged) {
  TextCodec codec("UTF-8");
  std::string out;
  codec.Decode(
      "a\xff\xfe"
      "b",
      out);
  EXPECT_EQ(out,
            "a\xff\xfe"
            "b");
}

TEST(TextCodecTest, EucJpRoundTripKeepsUndecodableBytes) {
  TextCodec codec("EUC-JP");
  const std::string euc = "\xa5\xed\xa5\xb0 x\xff y";  // "ログ x<bad byte> y"
  std::string text;
  codec.Decode(euc, text);
  EXPECT_EQ(text.substr(0, 6), "ログ");
  EXPECT_EQ(CountChars(text), 7u);  // the bad byte counts as one character
  std::string back;
  codec.Encode(text, back);
  EXPECT_EQ(back, euc);
}

TEST(TextCodecTest, UnrepresentableCharacterBecomesQuestionMark) {
  TextCodec codec("EUC-JP");
  std::string out;
  codec.Encode(
      "a\xf0\x9f\x98\x80"
      "b",
      out);  // an emoji has no EUC-JP form
  EXPECT_EQ(out, "a?b");
}

}  // namespace
}  // namespace movrel
