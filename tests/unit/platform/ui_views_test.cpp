// The scene model's views: labels (tail truncation by whole characters, wrapping at line breaks),
// stacks (spacer, compression, insets, custom spacing), coordinates, the symbol table and the two
// text measures.
#include <gtest/gtest.h>

#include "platform/linux/freetype_text_metrics.h"
#include "platform/ui_views.h"

namespace norv::testing {
namespace {

class ModelMetricsTest : public ::testing::Test {
 protected:
  ModelMetricsTest() : saved_(textMetricsShared()) { setTextMetrics(std::make_shared<ModelTextMetrics>()); }
  ~ModelMetricsTest() override { setTextMetrics(saved_); }

 private:
  std::shared_ptr<const TextMetrics> saved_;
};

using UiLabel = ModelMetricsTest;
using UiStack = ModelMetricsTest;

std::u16string shownAt(Label& label, double width) {
  label.setFrameSize({width, label.lineHeight()});
  return label.shownText();
}

TEST_F(UiLabel, OneLineIsCutAtTheTailBetweenWholeCharacters) {
  // 10 pt: 5 pt a code point, the ellipsis included; "e" + combining acute is one character of two.
  auto label = Label::oneLine(u"abcde\u0301fgh", Font{10}, Color{});
  struct Case {
    double width;
    std::u16string shown;
  } cases[] = {
      {45, u"abcde\u0301fgh"},   // fits exactly
      {44.9, u"abcde\u0301f\u2026"},  // 7 code points and the ellipsis: 40 pt
      {35, u"abcde\u0301\u2026"},
      {34, u"abcd\u2026"},  // the accent never leaves its letter
      {5, u"\u2026"},
      {0, u"\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownAt(*label, c.width), c.shown) << c.width;
  // A character outside the Basic Multilingual Plane is one character of two units.
  auto emoji = Label::oneLine(u"ab\U0001F600cd", Font{10}, Color{});
  EXPECT_EQ(shownAt(*emoji, 20), u"ab\U0001F600\u2026");
  EXPECT_EQ(shownAt(*emoji, 19), u"ab\u2026");
  // Blanks before the cut are dropped.
  auto blanks = Label::oneLine(u"ab   cdef", Font{10}, Color{});
  EXPECT_EQ(shownAt(*blanks, 30), u"ab\u2026");
}

TEST_F(UiLabel, WrapsAtLineBreaks) {
  struct Case {
    std::u16string text;
    double width;
    std::u16string shown;
  } cases[] = {
      {u"aaa bbb ccc", 35, u"aaa bbb\nccc"},        // trailing blank hangs: "aaa bbb " is 35 wide with it
      {u"aaa bbb ccc", 34, u"aaa\nbbb\nccc"},
      {u"aaaaaaaaaa bb", 25, u"aaaaa\naaaaa\nbb"},   // a word wider than the line is cut
      {u"aa\nbb cc", 100, u"aa\nbb cc"},             // a hard break
      {u"well-known words", 45, u"well-\nknown\nwords"},
      {u"\U0001F600\U0001F600\U0001F600", 10, u"\U0001F600\U0001F600\n\U0001F600"},
      {u"", 100, u""},
  };
  for (const auto& c : cases) {
    auto label = Label::wrapping(AttributedString(c.text, {Font{10}, Color{}}), c.width);
    Size s = label->measure(std::nullopt);
    label->setFrameSize(s);
    EXPECT_EQ(label->shownText(), c.shown) << c.width;
    const auto lines = std::count(c.shown.begin(), c.shown.end(), u'\n') + (c.shown.empty() ? 0 : 1);
    EXPECT_EQ(s.height, 12 * lines);
  }
}

TEST_F(UiLabel, RunsByUtf16Range) {
  AttributedString s(u"a\U0001F600bc", {Font{10}, Color{}});
  const TextStyle bold{Font{10, FontWeight::Semibold}, Color{1, 0, 0, 1}};
  s.setStyle(1, 2, bold);
  s.setStyle(3, 9, bold);  // outside: ignored
  auto segs = s.segments(0, s.length());
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[1].start, 1u);
  EXPECT_EQ(segs[1].end, 3u);
  EXPECT_EQ(segs[1].style, bold);
  EXPECT_EQ(segs[2].style.font.weight, FontWeight::Regular);
  EXPECT_EQ(s.width(0, s.length(), ModelTextMetrics()), 20);
}

TEST_F(UiStack, HorizontalSpacerTakesTheFreeWidthAndLabelsGiveWay) {
  auto make = [](std::u16string title) {
    auto stack = std::make_shared<StackView>(StackView::Orientation::Horizontal);
    stack->spacing = 7;
    stack->edgeInsets = {0, 8, 0, 8};
    stack->fixedHeight = 30;
    auto dot = std::make_shared<View>();
    dot->fixedWidth = dot->fixedHeight = 7;
    auto spacer = std::make_shared<View>();
    spacer->horizontalHugging = 250;
    auto mark = std::make_shared<View>();
    mark->fixedWidth = mark->fixedHeight = 14;
    stack->addArrangedSubview(dot);
    stack->addArrangedSubview(Label::oneLine(std::move(title), Font{10}, Color{}));
    stack->addArrangedSubview(spacer);
    stack->addArrangedSubview(mark);
    stack->setFrameSize({200, 30});
    return stack;
  };
  auto shortTitle = make(u"abcd");
  auto& v = shortTitle->arrangedSubviews();
  EXPECT_EQ(v[0]->frame, (Rect{8, 11.5, 7, 7}));
  EXPECT_EQ(v[1]->frame, (Rect{22, 9, 20, 12}));
  EXPECT_EQ(v[2]->frame.width, 200 - 8 - 7 - 7 - 20 - 7 - 7 - 14 - 8);
  EXPECT_EQ(v[3]->frame, (Rect{178, 8, 14, 14}));

  auto longTitle = make(std::u16string(60, u'x'));
  auto& w = longTitle->arrangedSubviews();
  EXPECT_EQ(w[1]->frame.width, 200 - 8 - 7 - 7 - 7 - 7 - 14 - 8);
  EXPECT_EQ(w[2]->frame.width, 0);
  EXPECT_EQ(w[3]->frame.x, 178);
}

TEST_F(UiStack, VerticalWithInsetsAndCustomSpacing) {
  auto stack = std::make_shared<StackView>(StackView::Orientation::Vertical);
  stack->alignment = StackView::Alignment::Leading;
  stack->spacing = 0;
  stack->edgeInsets = {6, 6, 6, 6};
  std::vector<std::shared_ptr<View>> rows;
  for (double h : {30.0, 1.0, 28.0}) {
    auto v = std::make_shared<View>();
    v->fixedWidth = 100;
    v->fixedHeight = h;
    rows.push_back(v);
    stack->addArrangedSubview(v);
  }
  stack->setCustomSpacing(5, rows[0].get());
  stack->setCustomSpacing(5, rows[1].get());
  EXPECT_EQ(stack->measure(112.0), (Size{112, 6 + 30 + 5 + 1 + 5 + 28 + 6}));
  stack->setFrameSize(stack->measure(112.0));
  EXPECT_EQ(rows[2]->frame, (Rect{6, 47, 100, 28}));
}

TEST(UiViews, TreeAndWindowCoordinates) {
  auto root = std::make_shared<View>(Rect{0, 0, 200, 100});
  auto mid = std::make_shared<View>(Rect{10, 20, 100, 50});
  auto leaf = std::make_shared<View>(Rect{5, 5, 30, 10});
  root->addSubview(mid);
  mid->addSubview(leaf);
  EXPECT_EQ(leaf->frameInRoot(), (Rect{15, 25, 30, 10}));
  // Window points are bottom-left: y 100 - 25 - 1 is one point into the leaf.
  EXPECT_EQ(leaf->convertFromWindow({16, 74}), (Point{1, 1}));
  EXPECT_TRUE(leaf->bounds().contains(leaf->convertFromWindow({16, 74})));
  EXPECT_FALSE(leaf->bounds().contains(leaf->convertFromWindow({16, 76})));
  leaf->removeFromSuperview();
  EXPECT_EQ(leaf->superview(), nullptr);
  EXPECT_TRUE(mid->subviews().empty());
  mid->addSubview(leaf);
  mid.reset();
  root.reset();  // the parents go: the leaf forgets them
  EXPECT_EQ(leaf->superview(), nullptr);
}

TEST(UiViews, SymbolNamesAreKeysOfTheTableOnly) {
  for (const char* known : {"eye.slash", "power", "list.bullet", "sparkles"})
    EXPECT_NE(findSymbol(known), nullptr) << known;
  for (const char* unknown : {"", "power ", "../power", "/usr/share/icons/power.png", "eye.slash/../power", "POWER"})
    EXPECT_EQ(SymbolImageView::make(unknown, Color{}, 12), nullptr) << unknown;
  auto icon = SymbolImageView::make("power", Color{1, 0, 0, 1}, 12);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->measure(std::nullopt), (Size{15, 15}));
}

TEST(UiViews, FreeTypeMetricsMeasureTheDejaVuFonts) {
  auto metrics = makeFreeTypeTextMetrics();
  ASSERT_NE(metrics, nullptr);
  const Font regular{13}, bold{13, FontWeight::Semibold};
  const double a = metrics->width(u"a", regular), ab = metrics->width(u"ab", regular);
  EXPECT_GT(a, 4);
  EXPECT_LT(a, 13);
  EXPECT_GT(ab, a);
  EXPECT_GT(metrics->width(u"Turn off checking", bold), metrics->width(u"Turn off checking", regular));
  EXPECT_EQ(metrics->width(u"", regular), 0);
  EXPECT_GE(metrics->lineHeight(regular), 13);
  EXPECT_LE(metrics->lineHeight(regular), 18);
  EXPECT_GT(metrics->ascent(regular), 8);
  // Lone surrogates and characters the font lacks still measure, and nothing breaks on bad sizes.
  EXPECT_GT(metrics->width(u"\xD800x", regular), 0);
  EXPECT_EQ(metrics->width(u"abc", Font{std::numeric_limits<double>::quiet_NaN()}), 0);
  EXPECT_EQ(metrics->width(u"abc", Font{-3}), 0);
}

}  // namespace
}  // namespace norv::testing
