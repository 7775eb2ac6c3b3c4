// NorvTextGeometry on the simulated desktop: direct fields, content trees mapped onto the value,
// leaves measured themselves or through text markers, dead leaves, budgets and marker ranges.
#include "livecheck/text_geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv::testing {
namespace {

// The random edits' seeds: a fixed few, or NORV_TEST_SEEDS=N for seeds 1..N when searching locally.
std::vector<unsigned> randomEditSeeds() {
  const char* many = std::getenv("NORV_TEST_SEEDS");
  if (!many) return {7, 11, 23};
  std::vector<unsigned> out;
  for (unsigned s = 1; s <= static_cast<unsigned>(std::strtoul(many, nullptr, 10)); ++s) out.push_back(s);
  return out;
}

class TextGeometryTest : public ::testing::Test {
 protected:
  TextGeometryTest() : desktop(SimDesktop::create(loop)), ax(*desktop->platform().accessibility), geo(ax, [this] {
    return loop.now();
  }) {
    app = &desktop->addApp(601, "com.example.Browser", "Browser");
    window = desktop->addWindow(*app, "Page", {0, 0, 800, 600});
  }
  // A text element holding `value` at (100, 200), 80 points wide (ten units a line).
  std::shared_ptr<SimElement> addField(const std::u16string& value) {
    field = desktop->addTextArea(*app, window, value, {100, 200, 80, 64});
    app->focused = field;
    return field;
  }
  std::shared_ptr<SimElement> addLeaf(const std::shared_ptr<SimElement>& parent, const std::u16string& text,
                                      bool settable = true) {
    auto leaf = desktop->newElement(*app, "AXStaticText", parent);
    leaf->attributes["AXValue"] = text;
    if (settable) leaf->settable = {"AXValue"};
    return leaf;
  }
  AXElement handle() {
    AXValue v;
    EXPECT_EQ(ax.copyAttribute(ax.application(601), "AXFocusedUIElement", v), AXErr::Success);
    return v.element();
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> pieceRanges() const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& p : geo.pieces) out.emplace_back(p.start, p.length);
    return out;
  }
  int calls() const {
    int n = 0;
    for (const auto& [name, count] : desktop->axCalls) n += count;
    return n;
  }

  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop;
  Accessibility& ax;
  NorvTextGeometry geo;
  SimApp* app = nullptr;
  std::shared_ptr<SimElement> window, field;
};

TEST_F(TextGeometryTest, TheFirstAnswerDecidesTheModeUntilReset) {
  struct Case {
    SimBoundsAnswer answer;
    NorvTextGeometry::Mode mode;
    std::size_t rects;
  };
  for (Case c : {Case{SimBoundsAnswer::Layout, NorvTextGeometry::Mode::direct, 1},
                 Case{SimBoundsAnswer::Zero, NorvTextGeometry::Mode::contentTree, 1},
                 Case{SimBoundsAnswer::Fail, NorvTextGeometry::Mode::contentTree, 1},
                 Case{SimBoundsAnswer::Missing, NorvTextGeometry::Mode::contentTree, 1}}) {
    geo.reset();
    const std::u16string value = u"Hello";
    addField(value);
    desktop->makeWebText(field, {});
    field->boundsAnswer = c.answer;
    auto rects = geo.bounds(handle(), value, {1, 3});
    EXPECT_EQ(geo.mode, c.mode) << int(c.answer);
    ASSERT_EQ(rects.size(), c.rects);
    EXPECT_EQ(rects[0], (Rect{108, 200, 24, 16})) << "the layout's rectangle, directly or through the leaf";
  }

  // A range of no length asks nothing: a caret has no rectangle.
  const AXElement last = handle();
  const int before = calls();
  EXPECT_TRUE(geo.bounds(last, u"Hello", {2, 0}).empty());
  EXPECT_EQ(calls(), before);

  // Direct once, direct for good: an unanswered range gives nothing and never walks the tree.
  geo.reset();
  desktop->axCalls.clear();
  addField(u"Hello");
  desktop->makeWebText(field, {});
  field->boundsAnswer = SimBoundsAnswer::Layout;
  ASSERT_EQ(geo.bounds(handle(), u"Hello", {0, 2}).size(), 1u);
  field->boundsAnswer = SimBoundsAnswer::Fail;
  EXPECT_TRUE(geo.bounds(handle(), u"Hello", {0, 2}).empty());
  EXPECT_EQ(geo.diagnosticState(), "gmd.pc0");
  EXPECT_EQ(desktop->axCalls["AXChildren"], 0);
  geo.reset();
  EXPECT_EQ(geo.diagnosticState(), "gmu.pc0");
}

TEST_F(TextGeometryTest, LeavesMapOntoTheValueAcrossGapsOnly) {
  struct Case {
    const char16_t* value;
    std::vector<std::u16string> leaves;
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
  };
  const std::vector<Case> cases{
      {u"Hello world", {u"Hello", u"world"}, {{0, 5}, {6, 5}}},
      {u"Hello, world", {u"Hello", u"world"}, {{0, 5}}},                        // a comma is no gap
      {u"Hello, world", {u"Hello", u"world", u", world"}, {{0, 5}, {5, 7}}},    // a later leaf still maps
      {u"Hi there", {u"Type here", u"Hi", u"there"}, {{0, 2}, {3, 5}}},         // a placeholder is dropped
      {u"ha ha", {u"ha", u"ha"}, {{0, 2}, {3, 2}}},                             // successive occurrences
      {u"a\u200B\uFEFF\nb", {u"a", u"", u"b"}, {{0, 1}, {4, 1}}},               // zero-width gaps; empty text
  };
  for (const auto& c : cases) {
    geo.reset();
    addField(c.value)->boundsAnswer = SimBoundsAnswer::Fail;
    auto group = desktop->newElement(*app, "AXGroup", field);
    for (const auto& text : c.leaves) addLeaf(group, text);
    geo.bounds(handle(), c.value, {0, 1});
    EXPECT_EQ(pieceRanges(), c.pieces) << toUtf8(c.value);
  }
}

TEST_F(TextGeometryTest, ReadOnlyRangesNeedAnEditablePiece) {
  struct Case {
    std::vector<bool> settable;
    std::vector<NorvTextRange> locked;
  };
  for (const Case& c : {Case{{false, false, false}, {}}, Case{{true, true, true}, {}},
                        Case{{false, true, false}, {{0, 3}, {8, 3}}}}) {
    geo.reset();
    addField(u"one two six");
    int i = 0;
    for (const char16_t* word : {u"one", u"two", u"six"}) addLeaf(field, word, c.settable[i++]);
    EXPECT_EQ(geo.lockedRanges(handle(), u"one two six"), c.locked);
    EXPECT_EQ(geo.mode, NorvTextGeometry::Mode::unknown) << "read-only ranges ask no bounds";
  }
  geo.reset();
  addField(u"");
  EXPECT_TRUE(geo.lockedRanges(handle(), u"").empty());
}

// Three names the page turns read-only or editable in place, then an edit after them that keeps every
// leaf: only the kept leaves under an issue are asked again, once each and once per value; the
// third name, under no issue, keeps the flag it had.
TEST_F(TextGeometryTest, KeptLeavesUnderAnIssueHaveTheirEditabilityReadAgain) {
  std::u16string text = u"Hi Jon Smiht, Ana Lopz, Bo Xy.";
  addField(text)->boundsAnswer = SimBoundsAnswer::Fail;
  desktop->makeWebText(field, {.locked = {u"Ana Lopz"}, .leafPerNode = true, .spans = {u"Jon Smiht", u"Bo Xy"}});
  ASSERT_EQ(geo.lockedRanges(handle(), text), (std::vector<NorvTextRange>{{14, 8}}));
  ASSERT_EQ(desktop->setWebTextLocked(*field, u"Jon Smiht", true), 1);
  ASSERT_EQ(desktop->setWebTextLocked(*field, u"Ana Lopz", false), 1);
  EXPECT_EQ(desktop->control(Json{{"op", "webLock"}, {"pid", 601}, {"text", "Bo Xy"}, {"locked", true}}),
            (Json{{"ok", true}, {"leaves", 1}}));
  // Only a text node of its own can change in place.
  EXPECT_FALSE(desktop->control(Json{{"op", "webLock"}, {"pid", 601}, {"text", "Hi"}, {"locked", true}})["ok"]);
  text += u" Ok";
  desktop->setValue(*field, text);

  // Brought up to date first (the edited leaf is read as a walk reads it), with the flags kept.
  EXPECT_EQ(geo.lockedRanges(handle(), text), (std::vector<NorvTextRange>{{14, 8}}));
  ASSERT_TRUE(geo.piecesUpdated);
  const std::vector<NorvTextRange> issues{{7, 5}, {8, 2}, {18, 4}};  // two in one leaf
  desktop->axCalls.clear();
  EXPECT_EQ(geo.lockedRanges(handle(), text, issues), (std::vector<NorvTextRange>{{3, 9}}));
  EXPECT_EQ(desktop->axCalls["settable:AXValue"], 2);
  EXPECT_EQ(geo.lockedRanges(handle(), text, issues), (std::vector<NorvTextRange>{{3, 9}}));
  EXPECT_EQ(desktop->axCalls["settable:AXValue"], 2);

  // A kept leaf found dead on the way proves the update wrong: a walk reads every flag.
  text += u"!";
  desktop->setValue(*field, text);
  geo.lockedRanges(handle(), text);
  ASSERT_TRUE(geo.piecesUpdated);
  field->web->recreateAll = true;
  desktop->rebuildWebText(*field);
  EXPECT_EQ(geo.lockedRanges(handle(), text, {{7, 5}}), (std::vector<NorvTextRange>{{3, 9}, {24, 5}}));
  EXPECT_FALSE(geo.piecesUpdated);
}

TEST_F(TextGeometryTest, AWordAcrossTwoLeavesGetsOneRectanglePerLeafThroughBoundsOrMarkers) {
  // Ten units a line: "Hello worl" / "d again"; "world" runs over the wrap. With a leaf per line it
  // crosses two leaves; with one leaf for the text node, that leaf answers for both lines at once.
  for (bool nodes : {false, true}) {
    for (bool leafBounds : {true, false}) {
      SCOPED_TRACE(std::string(nodes ? "a leaf per node" : "a leaf per line") +
                   (leafBounds ? ", bounds" : ", markers"));
      geo.reset();
      addField(u"Hello world again");
      desktop->makeWebText(field, {.leafBounds = leafBounds, .leafPerNode = nodes});
      desktop->axCalls.clear();
      auto rects = geo.bounds(handle(), u"Hello world again", {6, 5});
      if (nodes) {
        EXPECT_EQ(rects, (std::vector<Rect>{{100, 200, 80, 32}}));
        EXPECT_EQ(geo.diagnosticState(), "gmt.pc1");
      } else {
        EXPECT_EQ(rects, (std::vector<Rect>{{148, 200, 32, 16}, {100, 216, 8, 16}}));
        EXPECT_EQ(geo.diagnosticState(), "gmt.pc2");
      }
      // Through markers a leaf costs one step per unit before the range and in it.
      EXPECT_EQ(desktop->axCalls["AXNextTextMarkerForTextMarker"], leafBounds ? 0 : nodes ? 6 + 5 : 6 + 4 + 0 + 1);
    }
  }
}

TEST_F(TextGeometryTest, ADeadLeafRebuildsThePiecesAtMostEveryHalfSecond) {
  addField(u"Hello world");
  desktop->makeWebText(field, {});
  const std::u16string value = u"Hello world";
  field->web->recreateAll = true;
  ASSERT_EQ(geo.bounds(handle(), value, {0, 5}).size(), 1u);
  // The page renders the same text anew: every leaf the pieces hold is gone.
  desktop->setValue(*field, value);
  loop.runFor(0.4);
  EXPECT_TRUE(geo.bounds(handle(), value, {0, 5}).empty()) << "built 0.4 s ago: no rebuild yet";
  loop.runFor(0.1);
  EXPECT_EQ(geo.bounds(handle(), value, {0, 5}), (std::vector<Rect>{{100, 200, 40, 16}}));
  EXPECT_EQ(geo.piecesBuiltAt, loop.now());
}

TEST_F(TextGeometryTest, AHungPageCostsTheShortTimeOutPerCallNotTheDefault) {
  addField(u"Hello world");
  desktop->makeWebText(field, {});
  const AXElement f = handle();
  ax.setMessagingTimeout(f, 0.15f);  // as the engine does for the field it holds
  ASSERT_EQ(geo.bounds(f, u"Hello world", {0, 5}).size(), 1u);
  app->latency = 30;  // the page hangs
  const double before = loop.now();
  EXPECT_TRUE(geo.bounds(f, u"Hello world", {0, 5}).empty());
  // The leaf's bounds, its marker range and its role: three calls of 0.15 s each.
  EXPECT_NEAR(loop.now() - before, 0.45, 1e-6);
}

TEST_F(TextGeometryTest, MarkerRangesSelectInsideLeavesAndNotAtTheirEdges) {
  addField(u"Hello world\nBye");
  desktop->makeWebText(field, {});
  const std::u16string value = u"Hello world\nBye";
  auto inside = geo.markerRange(handle(), value, {6, 5});  // across the wrap: two leaves
  ASSERT_TRUE(inside);
  EXPECT_EQ(ax.setAttribute(handle(), "AXSelectedTextMarkerRange", *inside), AXErr::Success);
  EXPECT_EQ(field->selection, (AXRange{6, 5}));
  EXPECT_FALSE(geo.markerRange(handle(), value, {15, 0})) << "starts at the end of the last piece";
  EXPECT_FALSE(geo.markerRange(handle(), value, {8, 4})) << "ends in the line break between pieces";
  EXPECT_EQ(geo.mode, NorvTextGeometry::Mode::unknown);
}

TEST_F(TextGeometryTest, BudgetsCutOffAHugeTree) {
  // 3000 leaves straight under the field: the field is the first of 2000 visited nodes.
  std::u16string value;
  addField(u"")->boundsAnswer = SimBoundsAnswer::Fail;
  for (int i = 0; i < 3000; ++i) {
    addLeaf(field, u"w");
    value += u"w ";
  }
  field->text = value;
  desktop->axCalls.clear();
  geo.bounds(handle(), value, {0, 1});
  EXPECT_EQ(geo.pieces.size(), 1999u);
  EXPECT_EQ(desktop->axCalls["AXValue"], 1999) << "one text read per visited leaf";

  // A chain of groups: a leaf at level 24 is seen, one at level 25 is not.
  for (int depth : {24, 25}) {
    geo.reset();
    addField(u"deep")->boundsAnswer = SimBoundsAnswer::Fail;
    std::shared_ptr<SimElement> at = field;
    for (int level = 1; level < depth; ++level) at = desktop->newElement(*app, "AXGroup", at);
    addLeaf(at, u"deep");
    geo.bounds(handle(), u"deep", {0, 4});
    EXPECT_EQ(geo.pieces.size(), depth == 24 ? 1u : 0u) << depth;
  }
}

// After random edits the pieces brought up to date equal a new walk's, element for element: with a
// page that re-creates only the leaves an edit touches, one that re-creates all, and a tree larger
// than the walk's budget; with a leaf per line, and a leaf per text node (which an edit seldom
// re-creates beyond the node it lies in).
TEST_F(TextGeometryTest, UpdatedPiecesEqualANewWalkAfterRandomEdits) {
  struct Case {
    const char* name;
    std::u16string text;
    bool recreateAll;
    int edits;
    bool nodes = false;
    std::vector<std::u16string> spans = {};
  };
  std::u16string huge;
  for (int i = 0; i < 2100; ++i) huge += u"abcd efgh ";
  const std::u16string prose = u"Hi @Ann, see you\nBye now, and thanks\n\nabcd efgh abcd @Ann efgh";
  const std::u16string alphabet = u"ab @\n\u200B";
  for (const Case& c : {Case{"touched leaves", prose, false, 400}, Case{"all leaves", prose, true, 100},
                        Case{"over the budget", huge, false, 40},
                        Case{"text nodes", prose, false, 400, true, {u"ab", u"thanks"}},
                        Case{"all text nodes", prose, true, 100, true, {u"ab"}},
                        Case{"text nodes over the budget", huge, false, 40, true, {u"abcd efgh "}}}) {
    for (unsigned seed : randomEditSeeds()) {
    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
    geo.reset();
    std::u16string text = c.text;
    addField(text)->boundsAnswer = SimBoundsAnswer::Fail;
    desktop->makeWebText(field,
                         {.locked = {u"@Ann"}, .recreateAll = c.recreateAll, .leafPerNode = c.nodes, .spans = c.spans});
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % (n + 1)); };
    geo.lockedRanges(handle(), text);
    int updated = 0;
    for (int edit = 0; edit < c.edits; ++edit) {
      // Near the middle of a huge text, anywhere in a short one.
      const std::size_t at = text.size() > 1000 ? text.size() / 2 + pick(40) : pick(text.size());
      const std::size_t removed = std::min(text.size() - at, pick(random() % 3 ? 2 : 12));
      std::u16string inserted;
      for (std::size_t n = pick(random() % 4 ? 2 : 6); n > 0; --n) inserted += alphabet[pick(alphabet.size() - 1)];
      if (random() % 10 == 0) inserted = u"@Ann";
      const std::u16string was = text;
      text.replace(at, removed, inserted);
      if (text == was) continue;  // the same value keeps its pieces, with or without an edit
      desktop->setValue(*field, text);

      geo.lockedRanges(handle(), text);
      updated += geo.piecesUpdated;
      NorvTextGeometry walked(ax, [this] { return loop.now(); });
      walked.lockedRanges(handle(), text);
      ASSERT_EQ(geo.pieces.size(), walked.pieces.size()) << "edit " << edit << ": " << toUtf8(text);
      for (std::size_t i = 0; i < walked.pieces.size(); ++i) {
        const auto &got = geo.pieces[i], &want = walked.pieces[i];
        ASSERT_TRUE(sameElement(got.element, want.element) && got.start == want.start &&
                    got.length == want.length && got.locked == want.locked)
            << "edit " << edit << ", piece " << i << ": " << got.start << "+" << got.length << " for "
            << want.start << "+" << want.length << " in " << toUtf8(text) << " from " << toUtf8(was) << " at " << at
            << " removing " << removed << " inserting " << toUtf8(inserted) << " updated " << geo.piecesUpdated;
      }
    }
    // Most edits were brought up to date; with every leaf made anew, none can be.
    if (c.recreateAll) {
      EXPECT_EQ(updated, 0);
    } else {
      EXPECT_GT(updated, 0) << updated;
    }
    }
  }
}

}  // namespace
}  // namespace norv::testing
