// Selection gestures through the simulated mouse: the Option rule, multi-clicks, the gesture timer
// and the movement clear.
#include <gtest/gtest.h>

#include "scenarios/input_scenario.h"

namespace norv {
namespace {

using testing::InputScenario;
using testing::kCommand;
using testing::kOption;
using testing::kShift;

TEST(GestureOptionRule, ReportsOnlyWhenOptionWasSeenDuringThePress) {
  struct Case {
    const char* name;
    std::uint64_t held, atRelease;
    bool optionMidDrag;
    const char* retrieval;
    const char* mods;
  };
  const Case cases[] = {
      {"no option", 0, 0, false, "trigger=MOUSE_UP emit=0", "mods= "},
      {"option at press", kOption, 0, false, "trigger=MOUSE_UP emit=1", "mods=option "},
      // Let go before the release: reports, but "option" is not among the release's modifiers.
      {"option during", 0, 0, true, "trigger=MOUSE_UP emit=1", "mods= "},
      {"option at release", 0, kOption, false, "trigger=MOUSE_UP emit=1", "mods=option "},
      {"command and shift only", kCommand | kShift, 0, false, "trigger=MOUSE_UP emit=0", "mods=command,shift "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScenario s;
    s.start();
    s.desktop().userDrag({100, 100}, {300, 120}, 0.3, c.held, c.atRelease);
    if (c.optionMidDrag) {
      s.desktop().at(0.1, [&] { s.desktop().userFlags(kOption); });
      s.desktop().at(0.2, [&] { s.desktop().userFlags(0); });
    }
    // The retrieval waits 0.03 s after the release.
    s.run(0.32);
    EXPECT_TRUE(s.retrievals().empty());
    s.run(0.02);
    EXPECT_EQ(s.retrievals(), std::vector<std::string>{c.retrieval});
    auto gesture = s.debug("trigger=mouse ");
    ASSERT_EQ(gesture.size(), 1u);
    EXPECT_NE(gesture[0].find(std::string("pid=501 ") + c.mods), std::string::npos) << gesture[0];
    EXPECT_EQ(s.observer().gestures.mouseUpPosition, (Point{300, 120}));
    EXPECT_EQ(s.observer().appContext.selectionAppPID, 501);
  }
}

TEST(GestureOptionRule, SimulatedDoubleAndTripleClicksAreGestures) {
  InputScenario s;
  s.start();
  // A word is selected already: a retrieval that found nothing would copy through the clipboard and
  // hold the main thread past the next click.
  s.desktop().userSelect(501, AXRange{0, 3});
  s.desktop().userClick({400, 300}, 3, kOption);
  s.run(1.0);
  // The first click alone is no gesture; the second and the third are.
  EXPECT_EQ(s.retrievals(), (std::vector<std::string>{"trigger=MOUSE_UP emit=1", "trigger=MOUSE_UP emit=1"}));
  auto gestures = s.debug("trigger=mouse ");
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_NE(gestures[0].find("clicks=2 rawClicks=2"), std::string::npos) << gestures[0];
  EXPECT_NE(gestures[1].find("clicks=3 rawClicks=3"), std::string::npos) << gestures[1];
}

// Releases handed to the tap with exact times, places and system click states.
TEST(GestureClicks, CountsItsOwnClickRunWithInclusiveBounds) {
  struct Click {
    double after;  // seconds after the previous release
    Point at;
    std::int64_t clickState;
    std::int64_t clicks;  // 0: no gesture
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
  };
  const Case cases[] = {
      {"single click", {{0, {50, 50}, 1, 0}}},
      {"double click the system counts as 1", {{0, {50, 50}, 1, 0}, {0.3, {50, 50}, 1, 2}}},
      {"triple click", {{0, {50, 50}, 1, 0}, {0.2, {50, 50}, 1, 2}, {0.2, {50, 50}, 1, 3}}},
      {"0.5 s apart counts", {{0, {50, 50}, 1, 0}, {0.5, {50, 50}, 1, 2}}},
      {"0.6 s apart starts again", {{0, {50, 50}, 1, 0}, {0.6, {50, 50}, 1, 0}}},
      {"6 points apart counts", {{0, {50, 50}, 1, 0}, {0.2, {56, 44}, 1, 2}}},
      {"7 points apart starts again", {{0, {50, 50}, 1, 0}, {0.2, {57, 50}, 1, 0}}},
      {"the system's count wins", {{0, {50, 50}, 1, 0}, {0.6, {50, 50}, 2, 2}}},
      {"a new run after a gap", {{0, {50, 50}, 1, 0}, {0.2, {50, 50}, 1, 2}, {0.7, {50, 50}, 1, 0},
                                 {0.2, {50, 50}, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScenario s;
    s.start();
    std::vector<std::string> expected;
    for (const auto& k : c.clicks) {
      s.run(k.after);
      s.deliver(EventType::LeftMouseDown, k.at, 0, k.clickState);
      s.deliver(EventType::LeftMouseUp, k.at, 0, k.clickState);
      if (k.clicks) expected.push_back("clicks=" + std::to_string(k.clicks));
    }
    s.run(0.05);
    std::vector<std::string> got;
    for (const auto& line : s.debug("trigger=mouse ")) {
      auto at = line.find("clicks=");
      got.push_back(line.substr(at, line.find(' ', at) - at));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(s.retrievals().size(), expected.size());
    if (expected.empty()) { EXPECT_FALSE(s.observer().gestures.mouseUpPosition.has_value()); }
  }
}

TEST(GestureClicks, AGestureWithinTheTimerReplacesThePendingOne) {
  InputScenario s;
  s.start();
  for (std::uint64_t flags : {std::uint64_t{0}, kOption}) {
    s.deliver(EventType::LeftMouseDown, {10, 10}, flags, 1);
    s.deliver(EventType::LeftMouseDragged, {90, 10}, flags, 1);
    s.deliver(EventType::LeftMouseUp, {90, 10}, flags, 1);
    s.run(0.01);
  }
  s.run(0.1);
  EXPECT_EQ(s.retrievals(), std::vector<std::string>{"trigger=MOUSE_UP emit=1"});
}

TEST(GestureClicks, AReleaseWithoutTargetFallsBackToTheFrontApplication) {
  InputScenario s;
  s.start();
  InputEvent e;
  e.type = EventType::LeftMouseDown;
  e.location = {10, 10};
  s.deliver(e);
  e.type = EventType::LeftMouseDragged;
  s.deliver(e);
  e.type = EventType::LeftMouseUp;
  e.targetPID = 0;
  s.deliver(e);
  EXPECT_EQ(s.observer().appContext.selectionAppPID, s.desktop().frontPID());
  EXPECT_NE(s.debug("trigger=mouse pid=501 ").size(), 0u);
}

// A selection shown at (500, 400) when the test begins.
void showSelection(InputScenario& s) {
  auto& o = s.observer();
  o.gestures.lastHadSelection = true;
  o.gestures.selectionAnchor = Point{500, 400};
  o.gestures.selectionTimestamp = s.h.loop.now();
  o.gestures.lastMovementCheckTime = o.gestures.selectionTimestamp;
}

TEST(GestureMovementClear, ClearsOnlyPastTheDistanceAfterTheLifetime) {
  struct Case {
    double age;
    Point to;
    bool clears;
  };
  const Case cases[] = {
      {0.2, {900, 400}, false},   // too young
      {0.25, {631, 400}, true},   // old enough at exactly the lifetime
      {0.3, {631, 400}, true},    // 131 to the side
      {0.3, {369, 400}, true},
      {0.3, {500, 481}, true},    // 81 down
      {0.3, {500, 319}, true},
      {0.3, {630, 480}, false},   // exactly 130 and 80
      {0.3, {370, 320}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "age " << c.age << " to " << c.to.x << "," << c.to.y);
    InputScenario s;
    s.start();
    showSelection(s);
    s.run(c.age);
    s.deliver(EventType::MouseMoved, c.to);
    EXPECT_EQ(s.movementClears(), c.clears ? 1 : 0);
  }
}

TEST(GestureMovementClear, ChecksAtMostEvery40Milliseconds) {
  InputScenario s;
  s.start();
  showSelection(s);
  s.run(0.3);
  s.deliver(EventType::MouseMoved, {510, 400});  // a check, near
  s.run(0.03);
  s.deliver(EventType::LeftMouseDragged, {900, 400});  // inside the spacing: not checked
  EXPECT_EQ(s.movementClears(), 0);
  s.run(0.01);
  s.deliver(EventType::LeftMouseDragged, {900, 400});
  EXPECT_EQ(s.movementClears(), 1);
}

TEST(GestureMovementClear, NothingWithoutAShownSelection) {
  InputScenario s;
  s.start();
  showSelection(s);
  s.observer().gestures.lastHadSelection = false;
  s.run(1);
  s.deliver(EventType::MouseMoved, {1200, 800});
  EXPECT_EQ(s.movementClears(), 0);
}

}  // namespace
}  // namespace norv
