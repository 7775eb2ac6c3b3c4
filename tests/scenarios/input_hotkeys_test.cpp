// Hotkeys pressed on the simulated keyboard.
#include <gtest/gtest.h>

#include "scenarios/input_scenario.h"

namespace norv {
namespace {

using testing::Env;
using testing::InputScenario;
using testing::kCommand;
using testing::kOption;
using testing::kShift;

constexpr std::uint16_t kE = 14, kA = 0;
constexpr std::uint64_t kCapsLock = 0x10000;

const Env kBindings{{"NORV_OBSERVER_SHORTCUTS",
                     R"({"proofread":"cmd+shift+E","explain":"cmd+E","b-second":"option+A","a-first":"alt+a"})"}};

TEST(HotkeyMatching, ModifiersMustMatchExactly) {
  struct Case {
    std::uint16_t key;
    std::uint64_t flags;
    std::vector<std::string> retrievals;
  };
  const Case cases[] = {
      {kE, kCommand, {"trigger=explain emit=1"}},
      {kE, kCommand | kShift, {"trigger=proofread emit=1"}},
      {kE, kCommand | kCapsLock, {"trigger=explain emit=1"}},  // caps lock does not matter
      {kE, kCommand | kOption, {}},
      {kE, 0, {}},
      {kA, kOption, {"trigger=a-first emit=1"}},  // two bindings on one key: the first trigger wins
      {15, kCommand, {}},                           // R: no binding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " flags " << std::hex << c.flags);
    InputScenario s(kBindings);
    s.start();
    s.desktop().userKey(c.key, c.flags);
    // The retrieval starts at once, in the same delivery.
    s.run(0);
    EXPECT_EQ(s.retrievals(), c.retrievals);
    // The key still reaches the application in front.
    bool delivered = false;
    for (const auto& d : s.desktop().deliveries)
      delivered |= d.event.type == EventType::KeyDown && d.event.keyCode == c.key && d.pid == 501;
    EXPECT_TRUE(delivered);
  }
}

TEST(HotkeyMatching, RecordsPositionTargetAndModifiersAtThePress) {
  InputScenario s(kBindings);
  s.start();
  s.desktop().userMove({640, 360});
  s.desktop().userKey(kE, kCommand | kShift | kCapsLock);
  s.run(0);
  auto& o = s.observer();
  EXPECT_EQ(o.gestures.selectionModifiers, (std::vector<std::string>{"command", "shift"}));
  EXPECT_EQ(o.gestures.mouseUpPosition, (Point{640, 360}));
  EXPECT_EQ(o.appContext.selectionAppPID, 501);
  EXPECT_EQ(s.debug("trigger=proofread pid"), std::vector<std::string>{"trigger=proofread pid=501 mods=command,shift"});
}

TEST(HotkeyMatching, AutoRepeatsAreIgnored) {
  InputScenario s(kBindings);
  s.start();
  s.desktop().userHoldKey(kE, kCommand, 3);
  s.run(1);
  EXPECT_EQ(s.retrievals(), std::vector<std::string>{"trigger=explain emit=1"});
  int repeatsDelivered = 0;
  for (const auto& d : s.desktop().deliveries)
    repeatsDelivered += d.event.type == EventType::KeyDown && d.event.autorepeat ? 1 : 0;
  EXPECT_EQ(repeatsDelivered, 3);
}

TEST(HotkeyMatching, EscapeDuringACaptureNeverFiresAHotkey) {
  Env env = {{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}, {"NORV_OBSERVER_SHORTCUTS", R"({"esc":"cmd+space"})"}};
  InputScenario s(env);
  s.start();
  s.deliver(EventType::LeftMouseDown, {0, 0}, kOption);
  s.deliver(EventType::LeftMouseDragged, {5, 0}, kOption);
  InputEvent esc;
  esc.type = EventType::KeyDown;
  esc.keyCode = 53;
  esc.autorepeat = true;  // repeats are ignored, Escape included
  s.deliver(esc);
  EXPECT_TRUE(s.observer().tapState.dragTrackingActive);
  esc.autorepeat = false;
  s.deliver(esc);
  EXPECT_FALSE(s.observer().tapState.dragTrackingActive);
  EXPECT_TRUE(s.observer().tapState.dragTrackingCancelled);
  EXPECT_TRUE(s.retrievals().empty());
}

TEST(HotkeyMatching, BindingFollowsTheKeyPositionWhateverTheLayout) {
  InputScenario s(Env{{"NORV_OBSERVER_SHORTCUTS", R"({"a":"cmd+A"})"}});
  s.desktop().keyboards.current = SimKeyLayout::named("dvorak");
  s.start();
  s.desktop().userKey(kA, kCommand);
  s.run(0);
  EXPECT_EQ(s.retrievals(), std::vector<std::string>{"trigger=a emit=1"});
}

TEST(HotkeyMatching, StartUpLineCountsTheBindings) {
  InputScenario s(kBindings);
  s.start();
  EXPECT_EQ(s.debug("init hotkeys "), std::vector<std::string>{"init hotkeys count=4 source=env"});
}

}  // namespace
}  // namespace norv
