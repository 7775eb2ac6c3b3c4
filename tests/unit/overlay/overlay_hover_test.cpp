// The hover tick in virtual time: open and close delays one tick either side, the resting pointer,
// the hit slop and the pick, and the order of reports when the pointer goes from one mark to another.
#include <gtest/gtest.h>

#include "overlay_fixture.h"

namespace norv::testing {
namespace {

class Hover : public OverlayFixture {
 protected:
  Hover() {
    overlay->onPoll = [this] { ++polls; };
    overlay->onCardOpened = [this](const std::string& id) { calls.push_back("opened " + id); };
    overlay->onCardClosed = [this] { calls.push_back("closed"); };
  }
  // Runs the loop through exactly `n` more hover ticks.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      const int before = polls;
      while (polls == before) loop.runFor(0.004);
    }
  }
  // The pointer to a top-left point, between ticks.
  void pointTo(Point p) { desktop->userMove(p); }
  static Point inside(Rect r) { return {r.x + 5, r.y + r.height / 2}; }
  bool openFor(const std::string& id) { return overlay->openID() == id && overlay->cardPanel(); }

  const Rect ra{300, 200, 40, 16};
  const Rect rb{500, 200, 60, 16};
  NorvLiveOverlayItem a = item("spelling:0:a", {ra});
  NorvLiveOverlayItem b = item("spelling:9:b", {rb});
  int polls = 0;
  std::vector<std::string> calls;
};

TEST_F(Hover, OpensAtTheFirstTickAfterTheOpenDelayEvenWithoutFurtherMotion) {
  showItems({a, b});
  pointTo(inside(ra));
  tick();  // a becomes the candidate
  tick(4);  // 0.133 s
  EXPECT_FALSE(overlay->openID());
  tick();  // 0.167 s
  EXPECT_TRUE(openFor(a.id));
  EXPECT_EQ(calls, (std::vector<std::string>{"opened " + a.id}));
  tick(60);  // resting on the open mark changes nothing
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Hover, AMarkUnderAPointerAtRestWaitsForTheNextMove) {
  showItems({b});
  pointTo(inside(ra));
  tick(21);  // 0.7 s at rest
  showItems({a, b});  // text scrolled under the pointer
  tick(30);
  EXPECT_FALSE(overlay->openID());
  pointTo({inside(ra).x + 1, inside(ra).y});
  tick(1 + 5);
  EXPECT_TRUE(openFor(a.id));
}

// The last move counts for 0.6 s: 18 ticks after it a new mark still becomes the candidate, 19 not.
TEST_F(Hover, PointerMoveWindowOneTickEitherSide) {
  for (int rest : {18, 19}) {
    SCOPED_TRACE(rest);
    overlay->clear();
    showItems({b});
    pointTo({inside(ra).x + rest, inside(ra).y});  // a move, seen at the next tick
    tick(1 + rest - 1);  // the move's tick, then rest - 1 more: the mark arrives before tick `rest`
    showItems({a, b});
    tick(1 + 5);
    EXPECT_EQ(openFor(a.id), rest == 18);
  }
}

TEST_F(Hover, ClosesAfterTheCloseDelayOneTickEitherSideAndComingBackCancels) {
  showItems({a, b});
  pointTo(inside(ra));
  tick(6);
  ASSERT_TRUE(openFor(a.id));
  pointTo({100, 600});
  tick();  // leaving starts
  tick(5);
  pointTo(inside(ra));  // back before the delay ran out
  tick();
  pointTo({100, 600});
  tick();
  tick(8);  // 0.267 s
  EXPECT_TRUE(openFor(a.id));
  tick();  // 0.3 s
  EXPECT_FALSE(overlay->openID());
  EXPECT_FALSE(overlay->cardPanel());
  EXPECT_EQ(calls, (std::vector<std::string>{"opened " + a.id, "closed"}));
}

TEST_F(Hover, AnAssistStateHoldsTheCardOpenLonger) {
  showItems({a, b});
  pointTo(inside(ra));
  tick(6);
  ASSERT_TRUE(openFor(a.id));
  overlay->showAssist(NorvAssistLoading{u"Alternatives"}, a.id);
  pointTo({100, 600});
  tick();
  tick(36);  // 1.2 s less a few nanoseconds of tick rounding
  EXPECT_TRUE(openFor(a.id));
  tick();
  EXPECT_FALSE(overlay->openID());
  EXPECT_FALSE(overlay->assist());
}

TEST_F(Hover, ThePointerOnTheCardKeepsItOpen) {
  showItems({a, b});
  pointTo(inside(ra));
  tick(6);
  ASSERT_TRUE(openFor(a.id));
  const Rect f = overlay->cardPanel()->frame();
  const double primary = 900;
  // 1.5 points outside the card's lower left corner (bottom-left space), which is off every mark.
  pointTo({f.x - 1.5, primary - (f.y - 1.5)});
  tick(30 * 120);  // two minutes
  EXPECT_TRUE(openFor(a.id));
  pointTo({f.x - 2.5, primary - (f.y - 2.5)});
  tick(1 + 9);
  EXPECT_FALSE(overlay->openID());
}

TEST_F(Hover, FromOneMarkStraightToAnotherReportsTheCloseBeforeTheOpen) {
  showItems({a, b});
  pointTo(inside(ra));
  tick(6);
  ASSERT_TRUE(openFor(a.id));
  pointTo(inside(rb));
  tick(5);
  EXPECT_TRUE(openFor(a.id));  // a's card stays while b waits
  tick();
  EXPECT_TRUE(openFor(b.id));
  EXPECT_EQ(calls, (std::vector<std::string>{"opened " + a.id, "closed", "opened " + b.id}));
}

TEST_F(Hover, ACoveredMarkIsNeverPicked) {
  showItems({a, b});
  cover({ra.x - 10, ra.y - 10, 100, 50});
  pointTo(inside(ra));
  tick(20);
  EXPECT_EQ(overlay->hiddenItemIDs(), (std::set<std::string>{a.id}));
  EXPECT_FALSE(overlay->openID());
}

TEST_F(Hover, PickHitSlopAndTheSmallestArea) {
  const Rect r{100, 100, 40, 16};
  const std::vector<NorvLiveOverlayItem> one{item("x", {r})};
  struct Case {
    Point p;
    bool hits;
  } cases[] = {
      {{120, 119.5}, true},   // 3.5 below the lower edge
      {{120, 120}, false},    // 4 below
      {{99, 108}, true},      // 1 left
      {{141, 108}, false},    // 1 right of the right edge
      {{120, 99}, true},      // 1 above
      {{120, 98.9}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    EXPECT_EQ(NorvLiveOverlay::pick(one, {}, c.p).has_value(), c.hits);
  }

  // Overlapping marks: the least total area wins, the first listed on a tie, a hidden one never.
  auto wide = item("wide", {{90, 100, 100, 16}});
  auto twoLines = item("two", {{100, 100, 30, 16}, {0, 120, 30, 16}});
  auto small = item("small", {{110, 100, 40, 16}});
  auto same = item("same", {{110, 100, 40, 16}});
  const std::vector<NorvLiveOverlayItem> items{wide, twoLines, small, same};
  EXPECT_EQ(NorvLiveOverlay::pick(items, {}, {115, 108}), 2u);
  EXPECT_EQ(NorvLiveOverlay::pick(items, {"small"}, {115, 108}), 3u);
  EXPECT_EQ(NorvLiveOverlay::pick(items, {"small", "same"}, {115, 108}), 1u);
  EXPECT_EQ(NorvLiveOverlay::pick(items, {}, {95, 108}), 0u);
  EXPECT_FALSE(NorvLiveOverlay::pick(items, {}, {300, 300}));
}

}  // namespace
}  // namespace norv::testing
