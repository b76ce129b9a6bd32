#include "base/sha256.h"

#include <gtest/gtest.h>

namespace movrel {
namespace {

TEST(Sha256Test, KnownDigestsInPiecesAndAfterADigestTakenMidWay) {
  Sha256 empty(ErrorKind::kFileRead, "x");
  EXPECT_EQ(Hex(empty.Digest()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 sha(ErrorKind::kFileRead, "x");
  sha.Update("a");
  sha.Update("b");
  const std::string head = sha.Digest();
  sha.Update("c");
  EXPECT_EQ(Hex(sha.Digest()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(head), "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
  EXPECT_EQ(Hex(std::string("\x00\x0f\xf0\xff", 4)), "000ff0ff");
}

}  // namespace
}  // namespace movrel
