// The session tap: creation, modifier tracking, and recovery from the system's disables.
#include <gtest/gtest.h>

#include "scenarios/input_scenario.h"

namespace norv {
namespace {

using testing::Env;
using testing::InputScenario;
using testing::kCommand;
using testing::kControl;
using testing::kOption;
using testing::kShift;

constexpr std::uint32_t kTimeout = EventType::TapDisabledByTimeout;
constexpr std::uint32_t kUserInput = EventType::TapDisabledByUserInput;

std::vector<std::string> messages(const std::vector<Json>& reports) {
  std::vector<std::string> out;
  for (const auto& r : reports) out.push_back(r["message"]);
  return out;
}

Json healthCheck(InputScenario& s) {
  s.h.send(R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"h"})");
  s.run(0.1);
  return s.h.outJson().back();
}

TEST(TapSetup, ListenOnlyUnlessSuppressingNativeDrags) {
  struct Case {
    Env env;
    bool listenOnly;
  };
  const Case cases[] = {
      {{}, true},
      {{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}}, true},
      {{{"NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE", "1"}}, true},
      {{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}, {"NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE", "1"}}, false},
  };
  for (const auto& c : cases) {
    InputScenario s(c.env);
    s.start();
    auto tap = s.desktop().tap();
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->listenOnly(), c.listenOnly);
    EXPECT_TRUE(tap->isEnabled());
    EXPECT_TRUE(tap->added());
    EXPECT_EQ(s.debug("event tap enabled").size(), 1u);
  }
}

TEST(TapSetup, CreationFailureLeavesGesturesInertAndHealthUnhappy) {
  InputScenario s;
  s.desktop().tapCreatable = false;
  s.start();
  auto reports = s.reports("EVENT_TAP_UNAVAILABLE");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["message"], "event tap unavailable");
  EXPECT_EQ(reports[0]["level"], "error");
  EXPECT_FALSE(reports[0].contains("context"));
  EXPECT_EQ(s.debug("event tap unavailable").size(), 1u);
  s.desktop().userDrag({10, 10}, {200, 10}, 0.2, kOption);
  s.run(0.5);
  EXPECT_TRUE(s.retrievals().empty());
  for (int i = 0; i < 2; ++i) {
    Json ack = healthCheck(s);
    EXPECT_EQ(ack["status"], "error");
    EXPECT_EQ(ack["issues"], Json::array({"event-tap-unavailable"}));
  }
  EXPECT_EQ(s.reports("EVENT_TAP_UNAVAILABLE").size(), 1u);  // never retried
}

TEST(TapModifiers, FlagsChangedReplacesTheHeldSetAndMarksOptionDuringAPress) {
  InputScenario s;
  s.start();
  auto& o = s.observer();
  s.deliver(EventType::FlagsChanged, {0, 0}, kControl | kOption | 0x10000 /* caps lock */);
  EXPECT_EQ(o.tapState.currentModifiers, (std::set<std::string>{"control", "option"}));
  EXPECT_FALSE(o.tapState.optionSeenDuringMouse);  // button up
  s.deliver(EventType::FlagsChanged, {0, 0}, kCommand | kShift);
  EXPECT_EQ(o.tapState.currentModifiers, (std::set<std::string>{"command", "shift"}));
  EXPECT_FALSE(o.tapState.optionDown);

  s.deliver(EventType::LeftMouseDown, {0, 0});
  EXPECT_FALSE(o.tapState.optionSeenDuringMouse);
  s.deliver(EventType::FlagsChanged, {0, 0}, kOption);
  EXPECT_TRUE(o.tapState.optionSeenDuringMouse);
  s.deliver(EventType::FlagsChanged, {0, 0}, 0);
  EXPECT_TRUE(o.tapState.optionSeenDuringMouse);  // only a press or a release clears it
}

TEST(TapRecovery, SelfInducedDisablesAreNeitherCountedNorReported) {
  InputScenario s;
  s.start();
  auto& o = s.observer();
  auto tap = s.desktop().tap();

  // 0.5 s after a resume, nothing outstanding: back on silently.
  o.suspendEventTap();
  o.resumeEventTap();
  s.run(0.5);
  s.desktop().injectTapDisable(kUserInput);
  s.run(0.1);
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_EQ(o.tapState.tapDisableCount, 0);

  // While suspended: stays off until the last resume.
  o.suspendEventTap();
  o.suspendEventTap();
  s.run(5);
  s.desktop().injectTapDisable(kUserInput);
  s.run(0.1);
  EXPECT_FALSE(tap->isEnabled());
  o.resumeEventTap();
  EXPECT_FALSE(tap->isEnabled());
  o.resumeEventTap();
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_EQ(o.tapState.tapDisableCount, 0);
  EXPECT_TRUE(s.reports("EVENT_TAP_DISABLED").empty());
}

TEST(TapRecovery, DisablesOutsideTheGraceAreCounted) {
  struct Case {
    const char* name;
    double afterResume;
    std::uint32_t type;
    const char* message;
  };
  const Case cases[] = {
      {"timeout inside the grace", 0.5, kTimeout, "event tap disabled by system (timeout); re-enabling (1/6)"},
      {"user input at the grace's end", 1.0, kUserInput,
       "event tap disabled by system (user input); re-enabling (1/6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScenario s;
    s.start();
    s.observer().suspendEventTap();
    s.observer().resumeEventTap();
    s.run(c.afterResume);
    s.desktop().injectTapDisable(c.type);
    s.run(0.05);
    auto reports = s.reports("EVENT_TAP_DISABLED");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["message"], c.message);
    EXPECT_EQ(reports[0]["level"], "warning");
    EXPECT_FALSE(reports[0].contains("context"));
    EXPECT_TRUE(s.desktop().tap()->isEnabled());
  }
}

TEST(TapRecovery, SixReEnablesPerWindowThenTheTapIsGoneForGood) {
  InputScenario s;
  s.start();
  std::weak_ptr<SimTap> tap = s.desktop().tap();
  std::vector<std::string> expected;
  for (int n = 1; n <= 6; ++n) {
    s.desktop().injectTapDisable(n % 2 ? kTimeout : kUserInput);
    s.run(5);
    EXPECT_TRUE(tap.lock()->isEnabled()) << n;
    expected.push_back(std::string("event tap disabled by system (") + (n % 2 ? "timeout" : "user input") +
                       "); re-enabling (" + std::to_string(n) + "/6)");
  }
  EXPECT_EQ(messages(s.reports("EVENT_TAP_DISABLED")), expected);
  EXPECT_TRUE(s.reports("EVENT_TAP_DISABLED_PERMANENTLY").empty());

  s.desktop().injectTapDisable(kTimeout);
  s.run(0.1);
  expected.push_back("event tap disabled by system (timeout); re-enabling (7/6)");
  EXPECT_EQ(messages(s.reports("EVENT_TAP_DISABLED")), expected);
  auto fatal = s.reports("EVENT_TAP_DISABLED_PERMANENTLY");
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0]["level"], "error");
  EXPECT_EQ(fatal[0]["message"],
            "event tap disabled repeatedly; giving up on this helper process instead of retrying forever");
  EXPECT_FALSE(s.observer().tapState.eventTap);
  EXPECT_FALSE(s.observer().tapState.runLoopSource);
  EXPECT_TRUE(tap.expired() || tap.lock()->invalid());
  EXPECT_EQ(healthCheck(s)["issues"], Json::array({"event-tap-unavailable"}));

  // Gone for good: gestures are not seen, resumes switch nothing on, the app still gets its input.
  s.observer().suspendEventTap();
  s.observer().resumeEventTap();
  EXPECT_FALSE(s.observer().tapState.eventTap);
  std::size_t before = s.desktop().deliveries.size();
  s.desktop().userDrag({10, 10}, {200, 10}, 0.2, kOption);
  s.run(0.5);
  EXPECT_TRUE(s.retrievals().empty());
  EXPECT_GT(s.desktop().deliveries.size(), before);
}

TEST(TapRecovery, TheCountingWindowIsFixedFromItsFirstDisable) {
  InputScenario s;
  s.start();
  auto& o = s.observer();
  for (int n = 0; n < 6; ++n) {
    s.desktop().injectTapDisable(kTimeout);
    s.run(10);  // disables at 0, 10, ..., 50 s
  }
  EXPECT_EQ(o.tapState.tapDisableCount, 6);
  // At 60 s the window has not passed (strictly more than 60 s is needed): the 7th tears down.
  s.desktop().injectTapDisable(kTimeout);
  s.run(0.1);
  EXPECT_FALSE(o.tapState.eventTap);

  InputScenario later;
  later.start();
  for (int n = 0; n < 6; ++n) {
    later.desktop().injectTapDisable(kTimeout);
    later.run(n < 5 ? 10 : 10.5);
  }
  // 60.5 s after the window began: a new window, counted from 1 again.
  later.desktop().injectTapDisable(kUserInput);
  later.run(0.1);
  EXPECT_TRUE(later.observer().tapState.eventTap);
  EXPECT_EQ(later.observer().tapState.tapDisableCount, 1);
  EXPECT_EQ(messages(later.reports("EVENT_TAP_DISABLED")).back(),
            "event tap disabled by system (user input); re-enabling (1/6)");
}

}  // namespace
}  // namespace norv
