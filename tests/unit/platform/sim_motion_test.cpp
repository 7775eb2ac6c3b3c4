// Scrolling on the simulated desktop through the control channel, and the window every element names.
#include <gtest/gtest.h>

#include "platform/events.h"
#include "unit/platform/sim_fixture.h"

namespace norv::testing {
namespace {

using SimScroll = SimFixture;

TEST_F(SimScroll, AScrollMovesTheScrollAreaContentsAndRecordsAWheelEvent) {
  loop.runFor(5);
  auto area = notes().parent.lock();
  ASSERT_EQ(area->role, "AXScrollArea");
  const Rect start = notes().frame;

  // Only the wheel: nothing moves.
  EXPECT_EQ(desktop->control(Json{{"op", "scroll"}}), (Json{{"ok", true}}));
  EXPECT_EQ(p.events->secondsSinceLastEvent(EventType::ScrollWheel), 0);
  EXPECT_EQ(notes().frame, start);

  loop.runFor(1);
  // By default the scroll area around the focused text scrolls; its contents move up.
  EXPECT_EQ(desktop->control(Json{{"op", "scroll"}, {"by", 40}}), (Json{{"ok", true}, {"scrollY", 40}}));
  EXPECT_EQ(p.events->secondsSinceLastEvent(EventType::ScrollWheel), 0);
  EXPECT_EQ(area->scrollY, 40);
  EXPECT_EQ(notes().frame.y, start.y - 40);
  EXPECT_EQ(notes().scrollY, 0);
  // Nothing scrolls above its top.
  EXPECT_EQ(desktop->control(Json{{"op", "scroll"}, {"by", -1000}})["scrollY"], 0);
  EXPECT_EQ(notes().frame, start);

  // A text element named by ref scrolls its own text; its frame stays.
  notes().ref = "notes";
  EXPECT_EQ(desktop->control(Json{{"op", "scroll"}, {"pid", 501}, {"ref", "notes"}, {"y", 32}})["scrollY"], 32);
  EXPECT_EQ(notes().scrollY, 32);
  EXPECT_EQ(notes().frame, start);
}

TEST_F(SimScroll, BadScrollCommandsGetErrorsAndChangeNothing) {
  notes().ref = "notes";
  auto window = editor().windows().at(0);
  window->ref = "win";
  const Json bad[] = {
      {{"op", "scroll"}, {"by", 1}, {"y", 1}},
      {{"op", "scroll"}, {"ref", "notes"}},
      {{"op", "scroll"}, {"y", -1}},
      {{"op", "scroll"}, {"by", "10"}},
      {{"op", "scroll"}, {"by", 1e300}},
      {{"op", "scroll"}, {"by", 1}, {"ref", "nothing"}},
      {{"op", "scroll"}, {"by", 1}, {"ref", "win"}},
      {{"op", "scroll"}, {"by", 1}, {"ref", 7}},
      {{"op", "scroll"}, {"by", 1}, {"pid", 999}},
  };
  for (const auto& cmd : bad) {
    Json answer = desktop->control(cmd);
    EXPECT_EQ(answer["ok"], false) << cmd.dump();
    EXPECT_TRUE(answer["error"].is_string()) << cmd.dump();
  }
  EXPECT_EQ(notes().scrollY, 0);
  EXPECT_EQ(notes().parent.lock()->scrollY, 0);
}

TEST_F(SimScroll, ElementsInsideAWindowNameIt) {
  Accessibility& ax = *p.accessibility;
  AXValue focused, window, none;
  ASSERT_EQ(ax.copyAttribute(ax.application(501), "AXFocusedUIElement", focused), AXErr::Success);
  ASSERT_EQ(ax.copyAttribute(focused.element(), "AXWindow", window), AXErr::Success);
  ASSERT_TRUE(window.element());
  EXPECT_EQ(window.element()->identity(), editor().windows().at(0)->id);
  EXPECT_NE(ax.copyAttribute(window.element(), "AXWindow", none), AXErr::Success);
  EXPECT_NE(ax.copyAttribute(ax.application(501), "AXWindow", none), AXErr::Success);
}

}  // namespace
}  // namespace norv::testing
