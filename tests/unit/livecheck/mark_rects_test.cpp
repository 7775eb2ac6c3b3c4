// Words of an issue and clipping of measured rectangles to the visible part of a field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "livecheck/mark_rects.h"

namespace norv {
namespace {

using Ranges = std::vector<NorvTextRange>;

TEST(MarkWordRanges, Table) {
  struct Case {
    const char* name;
    std::u16string text;
    std::int64_t start, end;
    Ranges words;
  };
  const Case cases[] = {
      {"one word", u"see tomorow now", 4, 11, {{4, 7}}},
      {"two spaces between two words", u"in new  york", 3, 12, {{3, 3}, {8, 4}}},
      {"leading and trailing white space are no word", u"a  b  c", 1, 6, {{3, 1}}},
      {"spaces only", u"a    b", 1, 5, {}},
      {"tab, line break, no-break space and ideographic space separate", u"a\tb\nc\u00A0d\u3000e", 0, 9,
       {{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}}},
      {"a word open at the end of the range is closed there", u"abcdef", 1, 4, {{1, 3}}},
      {"an emoji splits a word around its two units", u"ab\U0001F600cd", 0, 6, {{0, 2}, {4, 2}}},
      {"a lone surrogate half is a gap too", std::u16string(u"ab") + char16_t(0xD800) + u"c", 0, 4,
       {{0, 2}, {3, 1}}},
      {"an accented letter made of two units stays one word", u"cafe\u0301 x", 0, 5, {{0, 5}}},
      {"end beyond the text", u"abc", 0, 4, {}},
      {"negative start", u"abc", -1, 2, {}},
      {"empty range", u"abc", 1, 1, {}},
      {"reversed range", u"abc", 2, 1, {}},
      {"the whole text", u"x", 0, 1, {{0, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(wordRangesIn(c.text, c.start, c.end), c.words) << c.name;
}

TEST(MarkRectIntersection, NullIsApartFromZeroSize) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Rect a, b;
    std::optional<Rect> expected;
  };
  const Case cases[] = {
      {"overlap", {0, 0, 10, 10}, {5, 4, 10, 10}, Rect{5, 4, 5, 6}},
      {"inside", {2, 2, 3, 3}, {0, 0, 10, 10}, Rect{2, 2, 3, 3}},
      {"touching edges meet in a zero-width rectangle", {0, 0, 10, 10}, {10, 2, 5, 5}, Rect{10, 2, 0, 5}},
      {"touching bottom and top meet in a zero-height rectangle", {0, 0, 10, 10}, {0, 10, 10, 5},
       Rect{0, 10, 10, 0}},
      {"apart: null", {0, 0, 10, 10}, {11, 0, 5, 5}, std::nullopt},
      {"a zero-size rectangle inside stays a rectangle", {3, 3, 0, 0}, {0, 0, 10, 10}, Rect{3, 3, 0, 0}},
      {"negative sizes are standardized first", {10, 10, -10, -10}, {5, 5, 10, 10}, Rect{5, 5, 5, 5}},
      {"a fraction of a point is kept exactly", {0.25, 0, 10, 10}, {0, 0.5, 10, 10}, Rect{0.25, 0.5, 9.75, 9.5}},
      {"not finite: null", {0, 0, inf, 10}, {0, 0, 10, 10}, std::nullopt},
      {"NaN: null", {nan, 0, 1, 1}, {0, 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(intersectRects(c.a, c.b), c.expected) << c.name;
}

TEST(MarkClip, KeepsOnlyWhatHasAreaInTheFrameInOrder) {
  const Rect frame{100, 100, 200, 50};  // the visible part of the field
  struct Case {
    const char* name;
    std::vector<Rect> rects;
    std::vector<Rect> kept;
  };
  const Case cases[] = {
      {"inside, unchanged", {{110, 110, 30, 16}}, {{110, 110, 30, 16}}},
      {"above the frame (scrolled away): dropped", {{110, 60, 30, 16}}, {}},
      {"partly above: only the visible part", {{110, 90, 30, 16}}, {{110, 100, 30, 6}}},
      {"cut at the right edge", {{290, 110, 30, 16}}, {{290, 110, 10, 16}}},
      {"just touching the bottom edge: zero height, dropped", {{110, 150, 30, 16}}, {}},
      {"one fragment of a wrapped word visible, the other not", {{250, 134, 50, 16}, {100, 150, 20, 16}},
       {{250, 134, 50, 16}}},
      {"order kept", {{200, 120, 10, 10}, {120, 110, 10, 10}}, {{200, 120, 10, 10}, {120, 110, 10, 10}}},
  };
  for (const auto& c : cases) EXPECT_EQ(clipToFrame(c.rects, frame), c.kept) << c.name;
}

}  // namespace
}  // namespace norv
