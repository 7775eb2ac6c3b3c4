// The input-activity watch in virtual time.
#include <gtest/gtest.h>

#include "scenarios/input_scenario.h"

namespace norv {
namespace {

using testing::InputScenario;

const char* kWatch = R"({"type":"NORV_OBSERVER_WATCH_INPUT","enabled":true})";
const char* kUnwatch = R"({"type":"NORV_OBSERVER_WATCH_INPUT","enabled":false})";

std::vector<Json> activity(const InputScenario& s) {
  std::vector<Json> out;
  for (const auto& j : s.h.outJson())
    if (j.contains("inputActivity")) out.push_back(j);
  return out;
}

TEST(InputWatch, AKeyPressEndsTheWatchWithOneLine) {
  InputScenario s;
  s.start();
  s.desktop().userMove({200, 300});
  s.h.send(kWatch);
  s.desktop().at(1.05, [&] { s.desktop().userKey(14); });
  s.run(1.0);
  EXPECT_TRUE(activity(s).empty());
  s.run(0.1);
  // Reported within one poll, with the pointer at the time of the report.
  EXPECT_EQ(s.h.outLines(),
            std::vector<std::string>{"{\"inputActivity\":{\"kind\":\"key\",\"position\":{\"x\":200,\"y\":300}}}"});
  EXPECT_FALSE(s.observer().inputWatch.timer);
  s.desktop().userKey(14);
  s.run(1);
  EXPECT_EQ(activity(s).size(), 1u);
}

TEST(InputWatch, KindsOfOnePollAreRankedKeyButtonScroll) {
  enum Button { None, Left, Right, Other };
  struct Case {
    bool key;
    Button button;
    bool scroll;
    const char* kind;
  };
  const Case cases[] = {
      {false, None, true, "scroll"},
      {false, Left, true, "mouseDown"},
      // Buttons the observer's tap never sees still count, through the session state.
      {false, Right, true, "mouseDown"},
      {false, Other, false, "mouseDown"},
      {true, Right, true, "key"},
      {true, None, true, "key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " button " << c.button);
    InputScenario s;
    s.start();
    s.h.send(kWatch);
    s.run(0.15);
    int callbacks = s.desktop().tap()->callbacks;
    if (c.scroll) s.desktop().userScroll();
    if (c.button == Left) {
      s.desktop().userPress();
      s.desktop().userRelease();
    }
    if (c.button == Right) s.desktop().userRightClick(s.desktop().pointer());
    if (c.button == Other) s.desktop().userOtherClick(s.desktop().pointer());
    if (c.key) s.desktop().userKey(0);
    s.run(0.1);
    auto got = activity(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["inputActivity"]["kind"], c.kind);
    if (!c.key && c.button >= Right) { EXPECT_EQ(s.desktop().tap()->callbacks, callbacks); }
  }
}

TEST(InputWatch, OurOwnKeystrokesAreNotTheUsers) {
  struct Case {
    const char* name;
    bool keyBefore;  // the user's key in the same instant as our paste, just before it
    bool keyAfter;   // the user's key 0.05 s after our paste, before the next poll
    bool scrollAfter;
    const char* kind;
  };
  const Case cases[] = {
      {"our paste, then the user's scroll", false, false, true, "scroll"},
      {"the user's key, then our paste", true, false, false, "key"},
      {"our paste, then the user's key", false, true, true, "key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScenario s;
    s.start();
    s.h.send(kWatch);
    s.run(0.15);
    if (c.keyBefore) s.desktop().userKey(14);
    s.h.send(R"({"text":"pasted"})");  // Command-V, down and up
    s.desktop().at(0.05, [&] {
      if (c.keyAfter) s.desktop().userKey(14);
      if (c.scrollAfter) s.desktop().userScroll();
    });
    s.run(0.5);
    auto got = activity(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["inputActivity"]["kind"].get<std::string>(), c.kind);
  }
}

TEST(InputWatch, MovesFlagsAndEarlierInputDoNotCount) {
  InputScenario s;
  s.start();
  s.desktop().userKey(14);
  s.desktop().userScroll();
  s.h.send(kWatch);  // the same instant as the input: not newer than the watch
  s.desktop().at(0.5, [&] {
    s.desktop().userMove({50, 50});
    s.desktop().userFlags(testing::kCommand);
  });
  // No time limit: the watch keeps polling.
  s.run(120);
  EXPECT_TRUE(activity(s).empty());
  EXPECT_TRUE(s.observer().inputWatch.timer);
  s.desktop().userScroll();
  s.run(0.1);
  EXPECT_EQ(activity(s).size(), 1u);
}

TEST(InputWatch, CommandsEndOrRestartTheWatch) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;  // sent 0.3 s apart, input between them
    std::size_t lines;
  };
  const Case cases[] = {
      {"disabled", {kWatch, kUnwatch}, 0},
      {"enabled as a string", {kWatch, R"({"type":"NORV_OBSERVER_WATCH_INPUT","enabled":"true"})"}, 0},
      {"enabled missing", {kWatch, R"({"type":"NORV_OBSERVER_WATCH_INPUT"})"}, 0},
      {"enabled as 1", {kWatch, R"({"type":"NORV_OBSERVER_WATCH_INPUT","enabled":1})"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputScenario s;
    s.start();
    for (const auto& cmd : c.commands) {
      s.h.send(cmd);
      s.run(0.05);
    }
    s.desktop().userKey(14);
    s.run(1);
    EXPECT_EQ(activity(s).size(), c.lines);
  }
}

TEST(InputWatch, ARestartForgetsInputBeforeIt) {
  InputScenario s;
  s.start();
  s.h.send(kWatch);
  s.run(0.15);
  // Between two polls: a key, then the restart.
  s.desktop().userKey(14);
  s.h.send(kWatch);
  s.run(1);
  EXPECT_TRUE(activity(s).empty());
  s.desktop().userPress();
  s.run(0.1);
  auto got = activity(s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["inputActivity"]["kind"], "mouseDown");
}

}  // namespace
}  // namespace norv
