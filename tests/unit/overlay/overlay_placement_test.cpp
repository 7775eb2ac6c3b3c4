#include <gtest/gtest.h>

#include "overlay_fixture.h"

namespace norv::testing {
namespace {

class Placement : public OverlayFixture {
 protected:
  void screensAre(std::vector<SimScreen> screens, std::size_t main = 0) {
    desktop->screens = std::move(screens);
    desktop->mainScreenIndex = main;
  }
  // A card panel of a fixed size placed at a top-left fragment.
  Rect place(Rect ax, Size size = {280, 152}) {
    auto panel = ui().makePanel({0, 0, size.width, size.height}, 0, 2, false);
    NorvLiveOverlay::position(ui(), *panel, ax);
    return panel->frame();
  }
};

TEST_F(Placement, CocoaRect) {
  EXPECT_EQ(NorvLiveOverlay::cocoaRect(ui(), {100, 200, 50, 20}), (Rect{100, 680, 50, 20}));
  screensAre({});
  EXPECT_EQ(NorvLiveOverlay::cocoaRect(ui(), {100, 200, 50, 20}), (Rect{100, -220, 50, 20}));
  EXPECT_EQ(overlay->screenFrame({100, 200, 50, 20}), Rect{});
}

TEST_F(Placement, ScreenFrameByCentreThenMainThenFirst) {
  // Primary 1440x900; a second screen to its left and lower (negative origin); the main screen is the second.
  screensAre({{{0, 0, 1440, 900}, "", std::nullopt}, {{-1280, -300, 1280, 800}, "", std::nullopt}}, 1);
  // Centre on the second screen: top-left y 900 - (-300 + 400) = 800.
  EXPECT_EQ(overlay->screenFrame({-700, 790, 40, 20}), (Rect{-1280, -300, 1280, 800}));
  EXPECT_EQ(overlay->screenFrame({100, 100, 40, 20}), (Rect{0, 0, 1440, 900}));
  // Outside every screen: the main screen, not the first.
  EXPECT_EQ(overlay->screenFrame({5000, 100, 40, 20}), (Rect{-1280, -300, 1280, 800}));
  // The maximum edges belong to the next screen: centre exactly at x = 0 is on the primary.
  EXPECT_EQ(overlay->screenFrame({-20, 100, 40, 20}), (Rect{0, 0, 1440, 900}));
}

TEST_F(Placement, CardBelowAboveAndClamped) {
  // Visible frame (0, 0, 1440, 875).
  struct Case {
    const char* what;
    Rect ax;
    Size size;
    Rect want;
  };
  const Case cases[] = {
      {"below", {100, 200, 50, 20}, {280, 152}, {100, 900 - 220 - 6 - 152, 280, 152}},
      {"above near the lower edge", {100, 800, 50, 20}, {280, 152}, {100, 100 + 6, 280, 152}},
      {"held 8 inside the right edge", {1437 - 50, 200, 50, 20}, {280, 152}, {1440 - 280 - 8, 522, 280, 152}},
      {"held 8 inside the left edge", {2, 200, 50, 20}, {280, 152}, {8, 522, 280, 152}},
      {"too tall for either side: held 8 under the top", {100, 300, 50, 20}, {280, 600}, {100, 875 - 8 - 600, 280, 600}},
      {"taller than the visible frame: its top stays in view", {100, 300, 50, 20}, {280, 900}, {100, 875 - 8 - 900, 280, 900}},
  };
  for (const auto& c : cases) EXPECT_EQ(place(c.ax, c.size), c.want) << c.what;

  // A 300-point card on a 250-point visible frame: the left margin wins.
  screensAre({{{0, 0, 250, 900}, "", Rect{0, 0, 250, 875}}});
  EXPECT_EQ(place({100, 200, 50, 20}, {300, 100}), (Rect{8, 900 - 220 - 6 - 100, 300, 100}));
}

TEST_F(Placement, CardOnTheFirstScreenTheMarkOverlaps) {
  screensAre({{{0, 0, 1440, 900}, "", Rect{0, 0, 1440, 875}}, {{1440, 0, 1000, 900}, "", Rect{1500, 40, 900, 800}}}, 1);
  // A mark straddling both screens is placed against the first.
  EXPECT_EQ(place({1420, 200, 50, 20}).x, 1440 - 280 - 8);
  // A mark only on the second uses the second's visible frame.
  EXPECT_EQ(place({1460, 200, 50, 20}).x, 1500 + 8);
  // Off every screen: the main screen's visible frame.
  EXPECT_EQ(place({5000, 200, 50, 20}).x, 2400 - 280 - 8);
}

TEST_F(Placement, ShowMovesAnOpenCard) {
  auto a = item("spelling:0:a", {{300, 200, 40, 16}});
  showItems({a});
  overlay->openCard(a);
  ASSERT_TRUE(overlay->cardPanel());
  const Rect before = overlay->cardPanel()->frame();
  auto moved = item("spelling:0:a", {{500, 300, 40, 16}});
  int closed = 0;
  overlay->onCardClosed = [&] { ++closed; };
  showItems({moved});
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(overlay->cardPanel()->frame().x, 500);
  EXPECT_NE(overlay->cardPanel()->frame(), before);
}

}  // namespace
}  // namespace norv::testing
