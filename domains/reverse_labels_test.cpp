/*
 * Checks the label splitting and the reversal built on it, with names whose dots stand at the ends
 * or side by side, where empty labels must survive.
 */
#include "domains/reverse_labels.h"

#include <gtest/gtest.h>

namespace movrel {
namespace {

TEST(ReverseLabelsTest, TurnsLabelsAroundKeepingEachLabelAndEveryDot) {
  struct Case {
    std::string_view name, reversed;
  };
  const Case cases[] = {
      {"www.example.co.jp", "jp.co.example.www"},
      {"example.com", "com.example"},
      {"localhost", "localhost"},
      {"example.com.", ".com.example"},  // trailing dot becomes a leading one
      {".example", "example."},
      {"a..b", "b..a"},
      {".", "."},
      {"..", ".."},
      {"Mail.Example.COM", "COM.Example.Mail"},
      {"192.168.0.1", "1.0.168.192"},
      {"a.b.c.d.e.f.g.h.i.j.k", "k.j.i.h.g.f.e.d.c.b.a"},
      {"東京.example.jp", "jp.example.東京"},
      {"", ""},  // no labels
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReverseLabels(c.name), c.reversed) << c.name;
    // Turning a name around twice must restore it, which fails as soon as an empty label or a dot
    // is lost.
    EXPECT_EQ(ReverseLabels(ReverseLabels(c.name)), c.name) << c.name;
  }
}

TEST(ReverseLabelsTest, LabelsFromRightKeepEmptyLabels) {
  using Labels = std::vector<std::string_view>;
  EXPECT_EQ(LabelsFromRight("www.example.co.jp"), (Labels{"jp", "co", "example", "www"}));
  EXPECT_EQ(LabelsFromRight("example.com."), (Labels{"", "com", "example"}));
  EXPECT_EQ(LabelsFromRight(".example"), (Labels{"example", ""}));
  EXPECT_EQ(LabelsFromRight("a..b"), (Labels{"b", "", "a"}));
  // One dot separates two empty labels: the first is cut after the dot, which leaves nothing
  // before it, and that empty rest is still pushed as a label.
  EXPECT_EQ(LabelsFromRight("."), (Labels{"", ""}));
  EXPECT_EQ(LabelsFromRight("localhost"), (Labels{"localhost"}));
  EXPECT_EQ(LabelsFromRight(""), Labels{});
}

}  // namespace
}  // namespace movrel
