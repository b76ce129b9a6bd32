#include "domains/domain_depth.h"

#include <gtest/gtest.h>

#include "domains/reverse_labels.h"

namespace movrel {
namespace {

LabelCombination CombinationOfHost(std::string_view host) {
  std::vector<std::string_view> labels = LabelsFromRight(host);
  labels.resize(std::max<size_t>(labels.size(), 4), "");
  return {labels[0], labels[1], labels[2], labels[3]};
}

struct Case {
  std::string_view host;
  int depth;
  std::string_view domain;  // empty: no domain
};

// The rule table's own examples, then hosts with fewer labels than their depth (empty labels at
// the left end dropped; fewer than two labels left give nothing), then letter case and digits.
const Case kCases[] = {
    {"www.example.com", 2, "example.com"},
    {"mail.example.com", 2, "example.com"},
    {"WWW.Example.DE", 2, "example.de"},
    {"www.example.co.uk", 3, "example.co.uk"},
    {"www.example.com.au", 3, "example.com.au"},
    {"www.example.fr", 3, "www.example.fr"},
    {"www.example.co.jp", 3, "example.co.jp"},
    {"www.example.jp", 2, "example.jp"},
    {"www.pref.osaka.jp", 3, "pref.osaka.jp"},
    {"www.city.yokohama.jp", 3, "city.yokohama.jp"},
    {"www.example.shinjuku.tokyo.jp", 4, "example.shinjuku.tokyo.jp"},
    {"192.168.0.1", 0, ""},
    // Shortened depth.
    {"example.info", 3, "example.info"},
    {"co.jp", 3, "co.jp"},
    {"example.tokyo.jp", 4, "example.tokyo.jp"},
    {".example.info", 3, "example.info"},
    {"www.example.com.", 3, "example.com."},  // a trailing dot inside the result stays
    {"localhost", 3, ""},
    {"com", 2, ""},
    {"jp", 2, ""},
    {"intranet.", 3, ""},
    {"com.", 3, ""},
    {".", 3, ""},
    {"", 3, ""},
    // Letter case, digits, labels beyond the fourth, and lists holding whole labels only.
    {"WWW.EXAMPLE.CO.JP", 3, "example.co.jp"},
    {"www.Example.Shinjuku.Tokyo.JP", 4, "example.shinjuku.tokyo.jp"},
    {"www.city.sapporo.jp", 3, "city.sapporo.jp"},
    {"a.www.example.com", 2, "example.com"},
    {"host.9example", 0, ""},  // only the first character is tested
    {"example.3com", 0, ""},
    {"WWW.ÉXAMPLE.FR", 3, "www.Éxample.fr"},  // only A-Z are lowered
    {"www.example.comx", 3, "www.example.comx"},
    {"www.example.cojp.jp", 2, "cojp.jp"},
    {"www.example.kobe.jp", 4, "www.example.kobe.jp"},
    {"www.city.kobe.jp", 3, "city.kobe.jp"},
};

TEST(DomainDepthTest, DecisionTableAndShortenedDepth) {
  for (const Case& c : kCases) {
    const LabelCombination labels = CombinationOfHost(c.host);
    EXPECT_EQ(DomainDepth(labels), c.depth) << c.host;
    EXPECT_EQ(DomainOf(labels).value_or(""), c.domain) << c.host;
  }
}

void ExpectDepth(const std::string& host, int depth, const std::string& domain) {
  const LabelCombination labels = CombinationOfHost(host);
  EXPECT_EQ(DomainDepth(labels), depth) << host;
  EXPECT_EQ(DomainOf(labels).value_or(""), domain) << host;
}

// Every entry of the rule table's lists, written out here apart from the code: a misspelt or
// missing entry gives its hosts another depth.
TEST(DomainDepthTest, EveryEntryOfTheListsGivesItsDepth) {
  const std::string kTwoLabel[] = {"arpa", "com", "edu", "gov", "int", "mil", "net", "org", "at",
                                   "ca",   "ch",  "cz",  "de",  "dk",  "fi",  "nu",  "us"};
  const std::string kThreeLabel[] = {"au", "be", "hk", "id", "tw", "uk", "za"};
  const std::string kOrganisationType[] = {"ac", "ad", "co", "ed", "go", "gr", "ne", "or"};
  const std::string kPlace[] = {
      "hokkaido",  "aomori",   "iwate",    "miyagi",    "akita",     "yamagata",  "fukushima",
      "ibaraki",   "tochigi",  "gunma",    "saitama",   "chiba",     "tokyo",     "kanagawa",
      "niigata",   "toyama",   "ishikawa", "fukui",     "yamanashi", "nagano",    "gifu",
      "shizuoka",  "aichi",    "mie",      "shiga",     "kyoto",     "osaka",     "hyogo",
      "nara",      "wakayama", "tottori",  "shimane",   "okayama",   "hiroshima", "yamaguchi",
      "tokushima", "kagawa",   "ehime",    "kochi",     "fukuoka",   "saga",      "nagasaki",
      "kumamoto",  "oita",     "miyazaki", "kagoshima", "okinawa",   "sapporo",   "sendai",
      "yokohama",  "kawasaki", "nagoya",   "kobe",      "kitakyushu"};
  const std::string kLocalGovernment[] = {"metro", "pref", "city", "town", "vill"};
  for (const std::string& label : kTwoLabel) {
    ExpectDepth("www.example." + label, 2, "example." + label);
  }
  // Any top-level label outside the lists takes three labels too: these hold only as long as no
  // other list claims them.
  for (const std::string& label : kThreeLabel) {
    ExpectDepth("www.example.co." + label, 3, "example.co." + label);
  }
  for (const std::string& label : kOrganisationType) {
    ExpectDepth("www.example." + label + ".jp", 3, "example." + label + ".jp");
  }
  for (const std::string& place : kPlace) {
    ExpectDepth("www.example.ward." + place + ".jp", 4, "example.ward." + place + ".jp");
    for (const std::string& government : kLocalGovernment) {
      std::string domain = government;
      domain += '.';
      domain += place;
      domain += ".jp";
      ExpectDepth("www." + domain, 3, domain);
    }
  }
}

}  // namespace
}  // namespace movrel
