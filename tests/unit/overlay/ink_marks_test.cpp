#include <gtest/gtest.h>

#include <sstream>

#include "overlay_fixture.h"

namespace norv::testing {
namespace {

TEST(InkRandom, Vectors) {
  struct Case {
    std::string seed;
    std::uint64_t index;
    std::uint64_t state;
  };
  const Case starts[] = {
      {"abc", 0, 0xE71FA2190541574Bull},
      {"abc", 1, 0xE71FA2199B762EF2ull},
      {"", 0, 0xcbf29ce484222325ull},
  };
  for (const auto& c : starts) EXPECT_EQ(NorvInkRandom(c.seed, c.index).state(), c.state) << c.seed << c.index;

  NorvInkRandom g("abc", 0);
  EXPECT_DOUBLE_EQ(g.next(0, 1), 0.4213);
  EXPECT_EQ(g.state(), 0x6412A05A83BD6725ull);
  EXPECT_NEAR(g.next(-0.12, 0.12), 0.04116, 1e-12);
}

void expectPath(const Path& got, const std::vector<PathElement>& want) {
  ASSERT_EQ(got.elements.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.elements[i].op, want[i].op);
    EXPECT_NEAR(got.elements[i].to.x, want[i].to.x, 1e-9);
    EXPECT_NEAR(got.elements[i].to.y, want[i].to.y, 1e-9);
    EXPECT_NEAR(got.elements[i].control.x, want[i].control.x, 1e-9);
    EXPECT_NEAR(got.elements[i].control.y, want[i].control.y, 1e-9);
  }
}

using Op = PathElement::Op;

// Fragment (100, 200, 50, 20) top-left on a 900-point screen: (100, 680, 50, 20) in the panel.
TEST(InkMarks, GoldenBandAndStrike) {
  NorvInkRandom g("abc", 0);
  auto band = NorvLiveOverlay::highlighter({100, 680, 50, 20}, Color::fromHex(0xDB2777, 0.72), g);
  expectPath(band->path, {
                             {Op::Move, {99.4213, 680.04116}, {}},
                             {Op::Line, {100 - 1 + 52.0 / 3, 680.112368}, {}},
                             {Op::Line, {100 - 1 + 104.0 / 3, 680.115272}, {}},
                             {Op::Line, {151, 679.928888}, {}},
                             {Op::Quad, {150.1456, 681.51236}, {152, 680.75}},
                             {Op::Line, {100 - 1 + 104.0 / 3, 681.559136}, {}},
                             {Op::Line, {100 - 1 + 52.0 / 3, 681.513584}, {}},
                             {Op::Line, {99, 681.451736}, {}},
                             {Op::Quad, {99.6484, 680}, {98, 680.75}},
                             {Op::Close, {}, {}},
                         });
  EXPECT_EQ(band->fillColor, Color::fromHex(0xDB2777, 0.72));
  EXPECT_FALSE(band->strokeColor);
  EXPECT_EQ(band->frame, Rect{});

  auto strike = NorvLiveOverlay::inkStrike({100, 680, 50, 20}, Color::fromHex(0xBE185D), g);
  expectPath(strike->path, {{Op::Move, {98.5, 689.9332}, {}}, {Op::Quad, {151.5, 689.72752}, {125, 690.32232}}});
  EXPECT_FALSE(strike->fillColor);
  EXPECT_EQ(strike->strokeColor, Color::fromHex(0xBE185D));
  EXPECT_DOUBLE_EQ(strike->lineWidth, 1.3);
  EXPECT_EQ(strike->lineCap, LineCap::Round);
}

TEST(InkMarks, SegmentsPerWidth) {
  struct Case {
    double width;
    std::size_t lines;  // n forward + n back
  };
  for (auto c : {Case{10, 4}, Case{37.9, 4}, Case{40, 6}, Case{54, 8}}) {
    NorvInkRandom g("w", 0);
    auto band = NorvLiveOverlay::highlighter({0, 0, c.width, 10}, {}, g);
    std::size_t lines = 0;
    for (auto& e : band->path.elements) lines += e.op == Op::Line;
    EXPECT_EQ(lines, c.lines) << c.width;
    // 2n + 5 draws: the next draw of a twin generator after as many draws matches.
    NorvInkRandom twin("w", 0);
    for (std::size_t i = 0; i < lines + 5; ++i) twin.next(0, 1);
    EXPECT_EQ(twin.state(), g.state());
  }
}

TEST(InkMarks, ColourTable) {
  struct Case {
    std::string kind;
    std::optional<std::string> category;
    std::uint32_t dark, light;
  };
  const Case cases[] = {
      {"spelling", {}, 0xF472B6, 0xDB2777},
      {"grammar", "passive-voice", 0xF472B6, 0xDB2777},
      {"style", "passive-voice", 0x4ADE80, 0x16A34A},
      {"style", "simpler-phrase", 0xC084FC, 0x9333EA},
      {"style", "very-hard-sentence", 0xF87171, 0xDC2626},
      {"style", "hard-sentence", 0xFBBF24, 0xD97706},
      {"style", "Hard-sentence", 0xEDA220, 0xEDA220},
      {"style", {}, 0xEDA220, 0xEDA220},
      {"suggestion", {}, 0x2DD4BF, 0x0D9488},
      {"suggestion", "passive-voice", 0x2DD4BF, 0x0D9488},
  };
  for (const auto& c : cases) {
    NorvLiveOverlayItem i{"id", c.kind, u"", {}, {}, {}, c.category};
    SCOPED_TRACE(c.kind + "/" + c.category.value_or("-"));
    EXPECT_EQ(NorvLiveOverlay::highlightColor(i, true), Color::fromHex(c.dark));
    EXPECT_EQ(NorvLiveOverlay::highlightColor(i, false), Color::fromHex(c.light));
  }
  EXPECT_EQ(NorvLiveOverlay::hex(0x336699), (Color{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}));
}

class InkDrawing : public OverlayFixture {};

TEST_F(InkDrawing, LayerOrderRemovalsAndLines) {
  auto spelling = item("spelling:0:teh", {{300, 200, 24, 16}});
  auto removal = item("grammar:9:the the", {{300, 232, 40, 16}, {210, 248, 16, 16}}, "grammar");
  removal.suggestions = {u" "};
  auto style = item("style:20:was done", {{400, 232, 64, 16}}, "style");
  auto empty = item("spelling:50:x", {});
  showItems({spelling, removal, style, empty});

  const auto& layers = marksPanel().contentView->layer()->sublayers();
  ASSERT_EQ(layers.size(), 4u);
  std::vector<std::string> names;
  for (auto& l : layers) names.push_back(l->name);
  EXPECT_EQ(names, (std::vector<std::string>{style.id, spelling.id, removal.id, removal.id}));
  EXPECT_EQ(layers[0]->sublayers().size(), 0u);
  EXPECT_EQ(layers[2]->sublayers().size(), 1u);
  EXPECT_EQ(layers[3]->sublayers().size(), 1u);
  ASSERT_EQ(overlay->lines().size(), 4u);
  EXPECT_EQ(overlay->lines()[2].rect, (Rect{300, 232, 40, 16}));  // as the item holds it
  // Light appearance: band alpha 0.72.
  auto* band = dynamic_cast<ShapeLayer*>(layers[1].get());
  ASSERT_TRUE(band);
  EXPECT_EQ(band->fillColor, Color::fromHex(0xDB2777, 0.72));
  EXPECT_EQ(ui().transactionsBegun, ui().transactionsCommitted);
  EXPECT_EQ(ui().transactionDepth, 0);
}

TEST_F(InkDrawing, RedrawIsIdenticalAndFragmentsDiffer) {
  auto two = item("spelling:0:x", {{300, 200, 40, 16}, {300, 216, 40, 16}});
  showItems({two});
  auto first = dynamic_cast<ShapeLayer&>(*overlay->lines()[0].layer).path;
  auto second = dynamic_cast<ShapeLayer&>(*overlay->lines()[1].layer).path;
  showItems({two});
  EXPECT_EQ(dynamic_cast<ShapeLayer&>(*overlay->lines()[0].layer).path, first);
  // Same shape apart from the 16-point shift would mean equal jitter: compare the first point's x.
  EXPECT_NE(first.elements[0].to.x, second.elements[0].to.x);
}

// Everything a drawn layer shows, sublayers included.
std::string describe(const Layer& l) {
  std::ostringstream o;
  o << l.name << " " << l.frame.x << "," << l.frame.y << "," << l.frame.width << "," << l.frame.height << " h"
    << l.hidden << " r" << l.cornerRadius << " bg" << l.backgroundColor.has_value() << " b" << l.borderWidth;
  if (auto* s = dynamic_cast<const ShapeLayer*>(&l)) {
    o << " fill" << (s->fillColor ? s->fillColor->r + s->fillColor->a : -1) << " stroke"
      << (s->strokeColor ? s->strokeColor->r : -1) << " w" << s->lineWidth << " cap" << int(s->lineCap) << " path";
    for (auto& e : s->path.elements) o << " " << int(e.op) << ":" << e.to.x << "," << e.to.y << "," << e.control.x;
  }
  o << " [";
  for (auto& sub : l.sublayers()) o << describe(*sub) << ";";
  return o.str() + "]";
}

// A rebuild redraws the last drawing's bands in place: what it shows equals a drawing from nothing,
// and a band someone still holds is left as it was.
TEST_F(InkDrawing, RebuildEqualsAFreshDrawing) {
  auto removal = item("grammar:9:the the", {{300, 232, 40, 16}, {210, 248, 16, 16}}, "grammar");
  removal.suggestions = {u" "};
  auto covered = item("spelling:0:teh", {{1150, 720, 24, 16}});
  cover({1100, 700, 300, 150});
  showItems({removal, covered, item("style:20:was done", {{400, 232, 64, 16}}, "style")});
  ASSERT_TRUE(overlay->lines().back().layer->hidden);
  auto held = overlay->lines()[0].layer;
  const std::string heldBefore = describe(*held);

  const std::vector<NorvLiveOverlayItem> next{item("spelling:3:abc", {{500, 300, 90, 16}}), covered,
                                              item("spelling:7:x", {{700, 300, 8, 16}, {10, 316, 30, 16}})};
  auto drawing = [&] {
    std::vector<std::string> out;
    for (auto& l : marksPanel().contentView->layer()->sublayers()) out.push_back(describe(*l));
    return out;
  };
  showItems(next);
  const auto rebuilt = drawing();
  EXPECT_EQ(describe(*held), heldBefore);
  EXPECT_FALSE(held->superlayer());
  overlay->clear();
  showItems(next);
  EXPECT_EQ(rebuilt, drawing());
  EXPECT_EQ(rebuilt.size(), 4u);
}

TEST_F(InkDrawing, DarkAppearanceAndSentenceHighlight) {
  ui().dark = true;
  auto removal = item("grammar:0:a a", {{300, 200, 40, 16}}, "grammar");
  removal.suggestions = {u""};
  overlay->sentenceRects = [](const std::string&) { return std::vector<Rect>{{290, 200, 200, 16}}; };
  showItems({removal});
  overlay->openCard(removal);
  overlay->setSentenceHighlight(removal.id);
  const auto& layers = marksPanel().contentView->layer()->sublayers();
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_FALSE(dynamic_cast<ShapeLayer*>(layers[0].get()));
  EXPECT_EQ(layers[0]->frame, (Rect{288, 900 - 216 - 1, 204, 18}));
  EXPECT_EQ(layers[0]->backgroundColor, Color::fromHex(0xEDA220, 0.24));
  EXPECT_DOUBLE_EQ(layers[0]->cornerRadius, 3);
  auto& band = dynamic_cast<ShapeLayer&>(*layers[1]);
  EXPECT_EQ(band.fillColor, Color::fromHex(0xF472B6, 0.80));
  EXPECT_EQ(dynamic_cast<ShapeLayer&>(*band.sublayers()[0]).strokeColor, Color::fromHex(0xF9A8D4));
  // A provider without rectangles leaves no highlight.
  overlay->closeCard();
  overlay->sentenceRects = [](const std::string&) { return std::vector<Rect>{}; };
  overlay->openCard(removal);
  overlay->setSentenceHighlight(removal.id);
  EXPECT_FALSE(overlay->highlight());
  EXPECT_EQ(marksPanel().contentView->layer()->sublayers().size(), 1u);
}

// Light to dark while marks are shown: the next hover tick draws them in the dark colours.
TEST_F(InkDrawing, AnAppearanceChangeRedrawsTheShownMarks) {
  showItems({item("spelling:0:x", {{300, 200, 40, 16}})});
  auto band = [&] { return dynamic_cast<ShapeLayer&>(*marksPanel().contentView->layer()->sublayers().at(0)).fillColor; };
  ASSERT_EQ(band(), Color::fromHex(0xDB2777, 0.72));
  ui().dark = true;
  loop.runFor(NorvLiveOverlay::hoverInterval + 0.001);
  EXPECT_EQ(band(), Color::fromHex(0xF472B6, 0.80));
  // Unchanged afterwards: no further redraw.
  const Layer* drawn = marksPanel().contentView->layer()->sublayers().at(0).get();
  loop.runFor(0.2);
  EXPECT_EQ(marksPanel().contentView->layer()->sublayers().at(0).get(), drawn);
}

TEST_F(InkDrawing, PanelWithoutLayerKeepsLines) {
  showItems({item("spelling:0:x", {{300, 200, 40, 16}})});
  ASSERT_EQ(overlay->lines().size(), 1u);
  marksPanel().contentView = std::make_shared<View>();  // no layer
  showItems({item("spelling:0:y", {{300, 200, 40, 16}}), item("spelling:9:z", {{340, 200, 40, 16}})});
  ASSERT_EQ(overlay->lines().size(), 1u);
  EXPECT_EQ(overlay->lines()[0].itemID, "spelling:0:x");
}

}  // namespace
}  // namespace norv::testing
