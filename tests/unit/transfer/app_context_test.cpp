// Switching on web accessibility per engine, the window context of a selection, and the
// conversion between bottom-left and top-left screen points.
#include <gtest/gtest.h>

#include "support/observer_harness.h"

namespace norv::testing {
namespace {

constexpr std::int32_t kApp = 700;
const char* const kBundle = "/Applications/Web.app";
const char* const kRenderer = "Contents/Frameworks/Web Framework.framework/Helpers/Web Helper (Renderer).app";
const char* const kElectron = "Contents/Frameworks/Electron Framework.framework";

// An app with a focused main window, its bundle holding `files`.
SimApp& addWebApp(ObserverHarness& h, const std::vector<std::string>& files, const std::string& bundle = kBundle) {
  SimApp& app = h.desktop->addApp(kApp, "com.example.Web", "Web", bundle);
  h.desktop->addWindow(app, "Page", {0, 0, 400, 300});
  for (const auto& f : files) h.desktop->files.add(bundle + "/" + f);
  return app;
}

int focusedWindowReads(ObserverHarness& h) { return h.desktop->axCalls["AXFocusedWindow"]; }
int switchOnWrites(ObserverHarness& h) { return h.desktop->axCalls["set:AXEnhancedUserInterface"]; }

TEST(ChromiumAccessibility, OnlyChromiumAppsAreSwitchedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string bundle;
    bool switchedOn;
  };
  const Case cases[] = {
      {"native", {"Contents/Frameworks/Kit.framework/Resources/x"}, kBundle, false},
      {"chromium", {kRenderer}, kBundle, true},
      // Electron is woken with another attribute, by the live check only.
      {"electron", {kElectron}, kBundle, false},
      {"electron with a renderer helper too", {kElectron, kRenderer}, kBundle, false},
      {"no bundle location", {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h;
    addWebApp(h, c.files, c.bundle);
    h.start();
    h.desktop->axCalls.clear();
    h.observer->requestChromiumAccessibility(kApp, 0);
    EXPECT_EQ(focusedWindowReads(h), c.switchedOn ? 1 : 0);
    EXPECT_EQ(switchOnWrites(h), c.switchedOn ? 1 : 0);
    EXPECT_EQ(h.desktop->axCalls["set:AXManualAccessibility"], 0);
    EXPECT_EQ(h.observer->appContext.chromiumAccessibilityRequestedAt.count(kApp), c.switchedOn ? 1u : 0u);
    EXPECT_TRUE(h.errorReports().empty());
  }
  ObserverHarness h;
  h.start();
  h.desktop->axCalls.clear();
  h.observer->requestChromiumAccessibility(4242, 3);  // no such process
  h.loop.runFor(2);
  EXPECT_TRUE(h.desktop->axCalls.empty());
}

TEST(ChromiumAccessibility, SecondRequestWithinThreeSecondsDoesNothing) {
  ObserverHarness h;
  addWebApp(h, {kRenderer});
  h.start();
  h.desktop->axCalls.clear();
  double first = h.loop.now();
  h.observer->requestChromiumAccessibility(kApp, 12);
  h.loop.runFor(2.999);
  h.observer->requestChromiumAccessibility(kApp, 12);
  EXPECT_EQ(focusedWindowReads(h), 1);
  EXPECT_EQ(switchOnWrites(h), 1);
  h.loop.runFor(first + 3.0 - h.loop.now());
  h.observer->requestChromiumAccessibility(kApp, 0);  // 3.0 s later: read and write again
  EXPECT_EQ(focusedWindowReads(h), 2);
  EXPECT_EQ(switchOnWrites(h), 2);
  EXPECT_EQ(h.observer->appContext.chromiumAccessibilityRequestedAt.at(kApp), h.loop.now());
}

TEST(ChromiumAccessibility, RetriesEveryQuarterSecondUntilTheWindowAnswers) {
  ObserverHarness h(Env{{"NORV_OBSERVER_TRACE_AX", "1"}});  // tracing turns debug on
  SimApp& app = addWebApp(h, {kRenderer});
  app.root->readErrors["AXFocusedWindow"] = AXErr::CannotComplete;
  h.start();
  h.desktop->axCalls.clear();
  h.err.clear();
  h.observer->requestChromiumAccessibility(kApp, 12);
  EXPECT_EQ(focusedWindowReads(h), 1);
  h.loop.runFor(0.249);
  EXPECT_EQ(focusedWindowReads(h), 1);
  h.loop.runFor(0.002);
  EXPECT_EQ(focusedWindowReads(h), 2);
  h.loop.runFor(5);
  EXPECT_EQ(focusedWindowReads(h), 13);  // the first try and 12 retries, then silence
  EXPECT_EQ(switchOnWrites(h), 0);
  EXPECT_TRUE(h.errorReports().empty());
  auto lines = h.errLines();
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_NE(lines.front().find("] AX chromium accessibility pid=700 window=-25204 retries=12"), std::string::npos);
  EXPECT_NE(lines.back().find("] AX chromium accessibility pid=700 window=-25204 retries=0"), std::string::npos);

  // A chain stops at the guard once another caller has switched the app on.
  h.desktop->axCalls.clear();
  h.observer->requestChromiumAccessibility(kApp, 12);
  h.loop.runFor(0.6);  // tries at 0, 0.25 and 0.5 fail
  app.root->readErrors.clear();
  h.observer->requestChromiumAccessibility(kApp, 0);
  h.loop.runFor(5);
  EXPECT_EQ(focusedWindowReads(h), 4);
  EXPECT_EQ(switchOnWrites(h), 1);
}

TEST(ChromiumAccessibility, SlowAppIsGivenAQuarterSecond) {
  ObserverHarness h;
  SimApp& app = addWebApp(h, {kRenderer});
  app.root->latency = 2.0;  // below the default time-out, above 0.25 s
  h.start();
  h.desktop->axCalls.clear();
  double start = h.loop.now();
  h.observer->requestChromiumAccessibility(kApp, 0);
  EXPECT_DOUBLE_EQ(h.loop.now() - start, 0.25);
  EXPECT_EQ(switchOnWrites(h), 0);
  EXPECT_FALSE(h.observer->appContext.chromiumAccessibilityRequestedAt.count(kApp));
}

TEST(WindowInfo, KeysForAppsWithAndWithoutAMainWindow) {
  struct Case {
    const char* name;
    std::function<void(ObserverHarness&)> setup;
    std::optional<std::int32_t> selectionPID;
    Json expected;
  };
  const Case cases[] = {
      {"front app with main window", [](ObserverHarness&) {}, std::nullopt,
       Json{{"appName", "TextEdit"}, {"appPID", 501}, {"windowTitle", "Notes"}}},
      {"selection app wins over the front app",
       [](ObserverHarness& h) {
         SimApp& a = h.desktop->addApp(kApp, "com.example.A", "Alpha");
         h.desktop->addWindow(a, "Back", {0, 0, 10, 10}, false);
         h.desktop->addWindow(a, "Main one", {0, 0, 10, 10}, true);
       },
       kApp, Json{{"appName", "Alpha"}, {"appPID", kApp}, {"windowTitle", "Main one"}}},
      {"no windows", [](ObserverHarness& h) { h.desktop->addApp(kApp, "com.example.A", "Alpha"); }, kApp,
       Json{{"appName", "Alpha"}, {"appPID", kApp}, {"windowTitle", ""}}},
      {"windows but none is main",
       [](ObserverHarness& h) {
         SimApp& a = h.desktop->addApp(kApp, "com.example.A", "Alpha");
         h.desktop->addWindow(a, "Aside", {0, 0, 10, 10}, false);
       },
       kApp, Json{{"appName", "Alpha"}, {"appPID", kApp}, {"windowTitle", ""}}},
      {"title cannot be read",
       [](ObserverHarness& h) {
         SimApp& a = h.desktop->addApp(kApp, "com.example.A", "Alpha");
         h.desktop->addWindow(a, "Hidden", {0, 0, 10, 10})->readErrors["AXTitle"] = AXErr::CannotComplete;
       },
       kApp, Json{{"appName", "Alpha"}, {"appPID", kApp}, {"windowTitle", ""}}},
      {"app without a name", [](ObserverHarness& h) { h.desktop->addApp(kApp, "com.example.A", ""); }, kApp,
       Json{{"appName", "unknown"}, {"appPID", kApp}, {"windowTitle", ""}}},
      {"process gone", [](ObserverHarness&) {}, 4242,
       Json{{"appName", "unknown"}, {"appPID", 4242}, {"windowTitle", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h;
    c.setup(h);
    h.start();
    h.observer->appContext.selectionAppPID = c.selectionPID;
    auto info = h.observer->currentWindowInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, c.expected);
    EXPECT_TRUE((*info)["appPID"].is_number_integer());
  }
}

TEST(WindowInfo, NoneWithoutSelectionOrFrontApp) {
  ObserverHarness h;
  std::string error;
  h.desktop = SimDesktop::fromJson(h.loop, Json{{"front", 0}, {"apps", Json::array({Json{{"pid", kApp}}})}}, error);
  ASSERT_TRUE(h.desktop) << error;
  h.start();
  EXPECT_EQ(h.observer->currentWindowInfo(), std::nullopt);
}

TEST(LegacyTopLeftPoint, ConversionTable) {
  struct Case {
    const char* name;
    std::vector<Rect> screens;  // bottom-left frames
    std::size_t mainScreen;
    Point in, out;
  };
  const Rect primary{0, 0, 1440, 900};
  const Case cases[] = {
      {"single screen", {primary}, 0, {10, 100}, {10, 800}},
      {"single screen, back", {primary}, 0, {10, 800}, {10, 100}},
      {"second screen above", {primary, {0, 900, 1920, 1080}}, 0, {100, 1500}, {100, -600}},
      {"second screen below", {primary, {0, -1080, 1920, 1080}}, 0, {100, -500}, {100, 1400}},
      // The screen at the origin is the reference even when listed second and not the main one.
      {"primary listed second", {{1440, 0, 1920, 1080}, primary}, 0, {2000, 100}, {2000, 800}},
      {"no screen at the origin: main screen", {{100, 50, 800, 600}, {900, 50, 800, 700}}, 1, {10, 100}, {10, 650}},
      {"no screens", {}, 0, {10, 100}, {10, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h;
    h.start();
    h.desktop->screens.clear();
    for (const auto& f : c.screens) h.desktop->screens.push_back({f, "", {}});
    h.desktop->mainScreenIndex = c.mainScreen;
    Point p = h.observer->legacyTopLeftPoint(c.in);
    EXPECT_EQ(p.x, c.out.x);
    EXPECT_EQ(p.y, c.out.y);
    Point back = h.observer->legacyTopLeftPoint(p);
    EXPECT_EQ(back.y, c.in.y);  // its own inverse
  }
}

}  // namespace
}  // namespace norv::testing
