// The comparisons of the value-change road: common prefix and suffix across block boundaries, and
// canonical equivalence decided on the changed stretch.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "livecheck/text_compare.h"

namespace norv::livecheck {
namespace {

std::u16string filler(std::size_t n) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 7));
  return s;
}

TEST(TextCompare, PrefixAndSuffixAcrossBlockSizes) {
  for (std::size_t at : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 257u, 700u, 999u}) {
    SCOPED_TRACE(at);
    std::u16string a = filler(1000);
    std::u16string b = a;
    b[at] = u'Z';
    EXPECT_EQ(commonPrefix(a, b), at);
    EXPECT_EQ(commonSuffix(a, b, commonPrefix(a, b)), 999 - at);
  }
  std::u16string a = filler(600);
  EXPECT_EQ(commonPrefix(a, a), 600u);
  EXPECT_EQ(commonPrefix(a, a.substr(0, 300)), 300u);
  // The suffix never reaches into the kept prefix: "aaa" -> "aaaa" is an insertion at the end.
  EXPECT_EQ(commonSuffix(u"aaa", u"aaaa", commonPrefix(u"aaa", u"aaaa")), 0u);
  EXPECT_EQ(commonSuffix(u"xab", u"yab", 0), 2u);
  EXPECT_EQ(commonSuffix(u"", u"", 0), 0u);
}

TEST(TextCompare, CanonicalEquivalence) {
  struct Row {
    std::u16string a, b;
    bool same;
  };
  std::u16string longText = filler(5000);
  const Row rows[] = {
      {u"", u"", true},
      {u"caf\u00e9 au lait", u"cafe\u0301 au lait", true},             // precomposed and combining
      {u"cafe\u0301", u"caf\u00e9", true},                             // the difference at the very end
      {u"e\u0301\u0323x", u"e\u0323\u0301x", true},                    // combining marks reordered
      {u"caf\u00e9", u"cafe", false},
      {u"cafe\u0301", u"cafe\u0300", false},                           // other mark, same base
      {u"a\U0001F600b", u"a\U0001F601b", false},                       // pairs differing in the trail
      {u"abc", u"abcd", false},
      {longText + u"e\u0301" + longText, longText + u"\u00e9" + longText, true},
      {longText + u"x" + longText, longText + u"y" + longText, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(canonicallyEqual(row.a, row.b), row.same) << row.a.size() << " / " << row.b.size();
    EXPECT_EQ(canonicallyEqual(row.b, row.a), row.same);
  }
}

}  // namespace
}  // namespace norv::livecheck
