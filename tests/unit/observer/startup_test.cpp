#include <gtest/gtest.h>

#include <cmath>

#include "support/observer_harness.h"

namespace norv {
namespace {

using testing::ObserverHarness;
using testing::Env;

struct PassCase {
  std::optional<std::string> raw;
  std::vector<double> values;
  bool usedDefault;
};

TEST(ObserverPasses, ParsesAsTheEnvironmentGivesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<PassCase> cases = {
      {std::nullopt, {0.0}, false},
      {"", {0.0}, false},
      {"  \n", {0.0}, false},
      {"0.1,,0.5", {0.1, 0.5}, false},
      {"0.1, ,0.5", {0.0}, true},
      {"0.2,", {0.2}, false},
      {"0.2, ", {0.0}, true},
      {",", {0.0}, true},
      {",,,", {0.0}, true},
      {"abc", {0.0}, true},
      {"0.3,0.1", {0.3, 0.1}, false},
      {"-1", {-1.0}, false},
      {"0.1,0.1", {0.1, 0.1}, false},
      {" 0.05 , 0.3 ", {0.05, 0.3}, false},
      {"0x10", {16.0}, false},
      {"1e3", {1000.0}, false},
      {"INF", {inf}, false},
      {"1e999", {0.0}, true},   // overflows
      {"1e-999", {0.0}, true},  // underflows to zero
      {"0.5s", {0.0}, true},
      {"1,2,x", {0.0}, true},
  };
  for (const auto& c : cases) {
    auto got = NorvObserver::parsePasses(c.raw);
    EXPECT_EQ(got.values, c.values) << (c.raw ? *c.raw : "<unset>");
    EXPECT_EQ(got.usedDefault, c.usedDefault) << (c.raw ? *c.raw : "<unset>");
  }
  auto nan = NorvObserver::parsePasses(std::string("nan"));
  ASSERT_EQ(nan.values.size(), 1u);
  EXPECT_TRUE(std::isnan(nan.values[0]));
}

TEST(ObserverPasses, DescribedWithAtLeastOneDecimal) {
  EXPECT_EQ(NorvObserver::describePasses({0.0}), "[0.0]");
  EXPECT_EQ(NorvObserver::describePasses({0.05, 0.3}), "[0.05, 0.3]");
  EXPECT_EQ(NorvObserver::describePasses({-1.0, 2.5}), "[-1.0, 2.5]");
  EXPECT_EQ(NorvObserver::describePasses({std::numeric_limits<double>::infinity()}), "[inf]");
}

std::vector<std::string> debugLines(const ObserverHarness& h) {
  std::vector<std::string> lines;
  for (const auto& l : h.errLines())
    if (l.rfind("[NorvObserver ", 0) == 0) lines.push_back(l);
  return lines;
}

TEST(ObserverStartup, FlagsAreOnOnlyForTheExactValueOne) {
  struct Case {
    std::map<std::string, std::string> env;
    bool debug, trace, drag, suppress;
  };
  const std::vector<Case> cases = {
      {{}, false, false, false, false},
      {{{"NORV_OBSERVER_DEBUG", "true"}}, false, false, false, false},
      {{{"NORV_OBSERVER_DEBUG", " 1"}}, false, false, false, false},
      {{{"NORV_OBSERVER_DEBUG", "1"}}, true, false, false, false},
      {{{"NORV_OBSERVER_TRACE_AX", "1"}}, true, true, false, false},
      {{{"NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE", "1"}}, false, false, false, true},
      {{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}, {"NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE", "01"}},
       false, false, true, false},
  };
  for (const auto& c : cases) {
    ObserverHarness h(c.env);
    h.start();
    EXPECT_EQ(h.observer->settings.debugEnabled, c.debug);
    EXPECT_EQ(h.observer->settings.traceAXEnabled, c.trace);
    EXPECT_EQ(h.observer->settings.dragCaptureMode, c.drag);
    EXPECT_EQ(h.observer->settings.dragCaptureSuppressNative, c.suppress);
    // The recognizer is warmed up in drag-capture mode only.
    EXPECT_EQ(h.capture.warmUps, c.drag ? 1 : 0);
    if (!c.debug) { EXPECT_TRUE(debugLines(h).empty()); }
  }
}

TEST(ObserverStartup, DebugLinesDescribeTheSettings) {
  struct Case {
    std::optional<std::string> passes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "init passes=[0.0] source=default"},
      {" ", "init passes=[0.0] source= "},
      {"0.05,0.3", "init passes=[0.05, 0.3] source=0.05,0.3"},
      {"0.1, ,0.5", "init passes=[0.0] source=0.1, ,0.5 (invalid, using default)"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env{{"NORV_OBSERVER_DEBUG", "1"}};
    if (c.passes) env["NORV_OBSERVER_PASSES"] = *c.passes;
    ObserverHarness h(env);
    h.start();
    auto lines = debugLines(h);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[NorvObserver 2023-11-14T22:13:20.000Z seq=0] " + c.expected);
    EXPECT_NE(lines[1].find("] init hotkeys count=0 source=none"), std::string::npos) << lines[1];
  }
}

TEST(ObserverStartup, UntrustedProcessStartsOnlyTheTapAndTheReader) {
  ObserverHarness h(Env{{"NORV_OBSERVER_DEBUG", "1"}});
  h.desktop->trusted = false;
  h.start();
  auto reports = h.errorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["code"], "ACCESSIBILITY_PERMISSION_MISSING");
  EXPECT_EQ(reports[0]["message"], "accessibility permission missing; enable Accessibility for Norv");
  EXPECT_FALSE(reports[0].contains("context"));
  EXPECT_TRUE((h.observer->tapState.eventTap != nullptr));
  EXPECT_EQ(h.background.pending(), 1u);  // the reader
  auto lines = debugLines(h);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("] accessibility permission missing") != std::string::npos;
  }));
}

TEST(ObserverStartup, TrustedProcessObservesTheFrontApplication) {
  ObserverHarness h(Env{{"NORV_OBSERVER_DEBUG", "1"}});
  h.start();
  EXPECT_TRUE(h.errorReports().empty());
  auto lines = debugLines(h);
  std::string front = std::to_string(h.desktop->frontPID());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find("] AX observer created pid=" + front) != std::string::npos;
  }));
}

TEST(ObserverStartup, ReaderHandsLinesOverInOrderAndExitsAfterThem) {
  ObserverHarness h;
  h.start({"{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"1\"}\r\n",
           "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"2\"}\n",
           "{\"type\":\"NORV_OBSERVER_HEALTH_CHECK\",\"requestId\":\"3\"}"});
  ASSERT_EQ(h.background.runAll(), 1u);
  EXPECT_EQ(h.exitStatus, -1);
  EXPECT_TRUE(h.outLines().empty());  // nothing is handled off the main loop
  h.steps(1);
  auto out = h.outJson();
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i]["requestId"], std::to_string(i + 1));
  EXPECT_EQ(h.exitStatus, 0);
}

TEST(ObserverStartup, EmptyInputExitsWithStatusZero) {
  ObserverHarness h;
  h.start({});
  h.background.runAll();
  h.steps(1);
  EXPECT_EQ(h.exitStatus, 0);
  EXPECT_TRUE(h.outLines().empty());
}

}  // namespace
}  // namespace norv

namespace norv {
namespace {

TEST(ObserverStartup, ExitWaitsForCaptureAnswersOwed) {
  testing::ObserverHarness h;
  h.start({"{\"type\":\"NORV_OBSERVER_CAPTURE\",\"requestId\":\"c\",\"region\":{\"x\":0,\"y\":0,\"width\":9,\"height\":9}}"});
  h.background.runAll();
  h.steps(1);
  ASSERT_EQ(h.capture.requests.size(), 1u);
  EXPECT_EQ(h.exitStatus, -1);
  h.capture.requests[0].completion(CaptureError::captureFailed("x"));
  h.steps(1);
  ASSERT_EQ(h.outJson().size(), 1u);
  EXPECT_EQ(h.exitStatus, 0);
}

}  // namespace
}  // namespace norv
