// Drag capture: the drag events the host follows, native-drag suppression, Escape and tap disables.
#include <gtest/gtest.h>

#include "scenarios/input_scenario.h"

namespace norv {
namespace {

using testing::Env;
using testing::InputScenario;
using testing::kOption;

const Env kCapture{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}};
const Env kSuppress{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}, {"NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE", "1"}};

std::vector<std::string> names(const std::vector<Json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["dragEvent"]);
  return out;
}

std::vector<InputEvent> deliveredMouse(SimDesktop& d) {
  std::vector<InputEvent> out;
  for (const auto& del : d.deliveries)
    if (del.event.type == EventType::LeftMouseDown || del.event.type == EventType::LeftMouseDragged ||
        del.event.type == EventType::LeftMouseUp)
      out.push_back(del.event);
  return out;
}

TEST(DragCapture, SuppressedOptionDragIsFollowedByTheHostAndHiddenFromTheApp) {
  InputScenario s(kSuppress);
  s.start();
  // Right to left and upwards: the rectangle still has non-negative sides.
  s.desktop().userDrag({300, 200}, {100, 150}, 0.3, kOption);
  s.run(0.5);
  auto events = s.dragEvents();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Json{{"dragEvent", "start"}, {"position", {{"x", 300}, {"y", 200}}}}));
  EXPECT_EQ(events.back(), (Json{{"dragEvent", "end"},
                                 {"position", {{"x", 100}, {"y", 150}}},
                                 {"rect", {{"x", 100}, {"y", 150}, {"width", 200}, {"height", 50}}}}));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["dragEvent"], "move");
  // Written compact with sorted keys.
  EXPECT_EQ(s.h.outLines().back(),
            "{\"dragEvent\":\"end\",\"position\":{\"x\":100,\"y\":150},"
            "\"rect\":{\"height\":50,\"width\":200,\"x\":100,\"y\":150}}");
  // No retrieval follows a captured press.
  EXPECT_TRUE(s.retrievals().empty());
  // The app saw a press and a release at the same point, no drag between.
  auto seen = deliveredMouse(s.desktop());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, EventType::LeftMouseDown);
  EXPECT_EQ(seen[1].type, EventType::LeftMouseUp);
  EXPECT_EQ(seen[1].location, (Point{300, 200}));
}

TEST(DragCapture, ListenOnlyCaptureChangesNothingTheAppSees) {
  InputScenario s(kCapture);
  s.start();
  s.desktop().userDrag({300, 200}, {100, 150}, 0.3, kOption);
  s.run(0.5);
  EXPECT_EQ(names(s.dragEvents()).front(), "start");
  EXPECT_EQ(names(s.dragEvents()).back(), "end");
  auto seen = deliveredMouse(s.desktop());
  ASSERT_GT(seen.size(), 2u);
  EXPECT_EQ(seen.back().type, EventType::LeftMouseUp);
  EXPECT_EQ(seen.back().location, (Point{100, 150}));
}

TEST(DragCapture, DragWithoutOptionIsAnOrdinaryGesture) {
  InputScenario s(kSuppress);
  s.start();
  s.desktop().userDrag({300, 200}, {100, 150}, 0.3);
  s.run(0.5);
  EXPECT_TRUE(s.dragEvents().empty());
  EXPECT_EQ(s.retrievals(), std::vector<std::string>{"trigger=MOUSE_UP emit=0"});
  auto seen = deliveredMouse(s.desktop());
  EXPECT_GT(seen.size(), 2u);
  EXPECT_EQ(seen.back().location, (Point{100, 150}));
}

TEST(DragCapture, OptionPressedMidDragStartsFromThePressPoint) {
  InputScenario s(kCapture);
  s.start();
  s.deliver(EventType::LeftMouseDown, {10, 20});
  s.deliver(EventType::LeftMouseDragged, {15, 20});
  EXPECT_TRUE(s.dragEvents().empty());
  s.deliver(EventType::FlagsChanged, {15, 20}, kOption);
  s.deliver(EventType::LeftMouseDragged, {20, 20}, kOption);
  EXPECT_EQ(s.dragEvents(), (std::vector<Json>{{{"dragEvent", "start"}, {"position", {{"x", 10}, {"y", 20}}}},
                                               {{"dragEvent", "move"}, {"position", {{"x", 20}, {"y", 20}}}}}));
}

TEST(DragCapture, MovesAreAtLeast16MillisecondsApart) {
  InputScenario s(kCapture);
  s.start();
  s.deliver(EventType::LeftMouseDown, {0, 0}, kOption);
  // Drags every 10 ms: moves at 0, 20, 40 ms (10 and 30 are too close).
  for (int i = 0; i < 5; ++i) {
    s.deliver(EventType::LeftMouseDragged, {double(i), 0}, kOption);
    s.run(0.01);
  }
  std::vector<double> xs;
  for (const auto& e : s.dragEvents())
    if (e["dragEvent"] == "move") xs.push_back(e["position"]["x"]);
  EXPECT_EQ(xs, (std::vector<double>{0, 2, 4}));
}

TEST(DragCapture, EscapeCancelsOnceAndSilencesTheRestOfThePress) {
  InputScenario s(kSuppress);
  s.start();
  s.desktop().userDrag({300, 200}, {100, 150}, 0.3, kOption);
  s.desktop().at(0.1, [&] { s.desktop().userKey(53, kOption); });
  s.run(0.5);
  auto got = names(s.dragEvents());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "cancel");
  EXPECT_EQ(std::count(got.begin(), got.end(), "cancel"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "end"), 0);
  EXPECT_TRUE(s.retrievals().empty());
  // Still swallowed after the cancel; the release comes back to the press point.
  auto seen = deliveredMouse(s.desktop());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].location, (Point{300, 200}));
  EXPECT_FALSE(s.observer().tapState.suppressingMouseEvents);
}

TEST(DragCapture, EscapeOutsideACaptureIsAnOrdinaryKey) {
  InputScenario s(kSuppress);
  s.start();
  s.desktop().userKey(53);
  s.run(0.1);
  EXPECT_TRUE(s.dragEvents().empty());
}

TEST(DragCapture, TapDisableCancelsTheCaptureWithoutEndingThePress) {
  InputScenario s(kSuppress);
  s.start();
  s.deliver(EventType::LeftMouseDown, {10, 10}, kOption);
  s.deliver(EventType::LeftMouseDragged, {20, 10}, kOption);
  s.desktop().injectTapDisable(EventType::TapDisabledByTimeout);
  s.run(0.1);
  EXPECT_EQ(names(s.dragEvents()), (std::vector<std::string>{"start", "move", "cancel"}));
  EXPECT_FALSE(s.observer().tapState.dragTrackingActive);
  EXPECT_FALSE(s.observer().tapState.suppressingMouseEvents);
  // Not marked cancelled: the next drag of the press starts a new capture, which the release ends.
  s.run(0.02);
  EXPECT_EQ(s.deliver(EventType::LeftMouseDragged, {30, 10}, kOption), TapVerdict::Drop);
  InputEvent up;
  up.type = EventType::LeftMouseUp;
  up.location = {40, 10};
  up.flags = kOption;
  s.deliver(up);
  EXPECT_EQ(up.location, (Point{10, 10}));
  EXPECT_EQ(names(s.dragEvents()), (std::vector<std::string>{"start", "move", "cancel", "start", "move", "end"}));
  EXPECT_EQ(s.dragEvents().back()["rect"], (Json{{"x", 10}, {"y", 10}, {"width", 30}, {"height", 0}}));
}

TEST(DragCapture, TapDisableWithoutCaptureWritesNoCancel) {
  InputScenario s(kSuppress);
  s.start();
  s.deliver(EventType::LeftMouseDown, {10, 10});
  s.deliver(EventType::LeftMouseDragged, {20, 10});
  s.desktop().injectTapDisable(EventType::TapDisabledByUserInput);
  s.run(0.1);
  EXPECT_TRUE(s.dragEvents().empty());
  // A release after the disable without a new capture is an ordinary gesture.
  s.deliver(EventType::LeftMouseUp, {20, 10});
  s.run(0.1);
  EXPECT_EQ(s.retrievals(), std::vector<std::string>{"trigger=MOUSE_UP emit=0"});
}

}  // namespace
}  // namespace norv
