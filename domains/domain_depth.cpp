// The decision table and its five lists, each in the order in which its entries are tested.
// The lists are disjoint from each other and from "jp", so the order within one table changes no
// result; only the digit test must come first. The place list names five cities twice (as a
// prefecture and as a designated city); the duplicates are kept so the list reads as written.
#include "domains/domain_depth.h"

#include <algorithm>
#include <iterator>

#include "base/ascii.h"
#include "base/text_codec.h"

namespace movrel {
namespace {

constexpr std::string_view kTwoLabelList[] = {
    "arpa", "com", "edu", "gov", "int", "mil", "net", "org", "at",
    "ca",   "ch",  "cz",  "de",  "dk",  "fi",  "nu",  "us",
};

constexpr std::string_view kThreeLabelList[] = {"au", "be", "hk", "id", "tw", "uk", "za"};

constexpr std::string_view kOrganisationTypeList[] = {"ac", "ad", "co", "ed",
                                                      "go", "gr", "ne", "or"};

constexpr std::string_view kPlaceList[] = {
    // The 47 prefectures.
    "hokkaido", "aomori", "iwate", "miyagi", "akita", "yamagata", "fukushima", "ibaraki", "tochigi",
    "gunma", "saitama", "chiba", "tokyo", "kanagawa", "niigata", "toyama", "ishikawa", "fukui",
    "yamanashi", "nagano", "gifu", "shizuoka", "aichi", "mie", "shiga", "kyoto", "osaka", "hyogo",
    "nara", "wakayama", "tottori", "shimane", "okayama", "hiroshima", "yamaguchi", "tokushima",
    "kagawa", "ehime", "kochi", "fukuoka", "saga", "nagasaki", "kumamoto", "oita", "miyazaki",
    "kagoshima", "okinawa",
    // The 12 designated cities.
    "sapporo", "sendai", "chiba", "yokohama", "kawasaki", "nagoya", "kyoto", "osaka", "kobe",
    "hiroshima", "fukuoka", "kitakyushu"};

constexpr std::string_view kLocalGovernmentList[] = {"metro", "pref", "city", "town", "vill"};

static_assert(std::size(kTwoLabelList) == 17);
static_assert(std::size(kThreeLabelList) == 7);
static_assert(std::size(kOrganisationTypeList) == 8);
static_assert(std::size(kPlaceList) == 59);
static_assert(std::size(kLocalGovernmentList) == 5);

// Whether the lower-case form of `label` is in `list`. An empty label is in no list.
template <size_t N>
bool InList(const std::string_view (&list)[N], std::string_view label) {
  if (label.empty()) return false;
  const std::string lowered = AsciiLower(label);
  return std::find(std::begin(list), std::end(list), lowered) != std::end(list);
}

int JpDepth(const LabelCombination& labels) {
  if (InList(kOrganisationTypeList, labels.dom2)) return 3;
  if (InList(kPlaceList, labels.dom2)) {
    return InList(kLocalGovernmentList, labels.dom3) ? 3 : 4;
  }
  return 2;
}

bool StartsWithDigit(std::string_view label) {
  return !label.empty() && label.front() >= '0' && label.front() <= '9';
}

}  // namespace

std::string_view LabelCombination::Label(int k) const {
  switch (k) {
    case 1:
      return dom1;
    case 2:
      return dom2;
    case 3:
      return dom3;
    default:
      return dom4;
  }
}

int DomainDepth(const LabelCombination& labels) {
  if (StartsWithDigit(labels.dom1)) return 0;
  if (InList(kTwoLabelList, labels.dom1)) return 2;
  if (InList(kThreeLabelList, labels.dom1)) return 3;
  if (AsciiLower(labels.dom1) == "jp") return JpDepth(labels);
  return 3;
}

std::optional<std::string> DomainOf(const LabelCombination& labels) {
  int depth = DomainDepth(labels);
  if (depth == 0) return std::nullopt;
  while (depth > 1 && labels.Label(depth).empty()) --depth;
  std::string domain;
  int non_empty = 0;
  for (int k = depth; k >= 1; --k) {
    std::string_view label = labels.Label(k);
    if (!label.empty()) ++non_empty;
    domain += label;
    if (k > 1) domain += '.';
  }
  if (non_empty < 2) return std::nullopt;
  return AsciiLower(domain);
}

}  // namespace movrel
