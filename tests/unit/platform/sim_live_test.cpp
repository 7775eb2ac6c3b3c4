// The simulated desktop as the live check sees it: activation, observers, focus, windows, web content
// switches, hung apps, the extension marker and text committed through the control channel.
#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv::testing {
namespace {

// An editor (601) and a web-engine browser (602) whose focus is not reported and whose web content
// shows only while "AXEnhancedUserInterface" is set.
constexpr const char* kDesktop = R"({
  "front": 601,
  "apps": [
    {"pid": 601, "bundleId": "com.example.Editor", "name": "Editor",
     "windows": [
       {"title": "One", "ref": "one", "frame": {"x": 0, "y": 0, "width": 400, "height": 300}, "elements": [
         {"role": "AXTextArea", "ref": "body", "focused": true, "value": "Hello", "frame": {"x": 10, "y": 20, "width": 300, "height": 100},
          "children": [{"role": "AXStaticText", "ref": "para", "attributes": {"AXHighestEditableAncestor": {"ref": "body"}}}]}]},
       {"title": "Two", "subrole": "AXDialog", "elements": [{"role": "AXTextField", "ref": "other", "value": "x y"}]}]},
    {"pid": 602, "bundleId": "com.example.Browser", "name": "Browser", "focusReported": false,
     "webSwitch": "AXEnhancedUserInterface",
     "windows": [{"title": "Page", "elements": [
       {"role": "AXWebArea", "ref": "web", "children": [
         {"role": "AXGroup", "ref": "form", "children": [{"role": "AXTextArea", "ref": "comment", "focused": true, "value": ""}]}]}]}]}
  ]
})";

class SimLive : public ::testing::Test {
 protected:
  SimLive() : loop(clock, true) {
    std::string error;
    desktop = SimDesktop::fromJson(loop, *parseJsonDocument(kDesktop), error);
    EXPECT_NE(desktop, nullptr) << error;
    p = desktop->platform();
  }
  AXElement el(std::int32_t pid, const std::string& ref) { return handleOf(desktop->findRef(pid, ref)); }
  AXElement handleOf(const std::shared_ptr<SimElement>& e) {
    // Handles come from the interface: walk from the app element by identity.
    AXElement app = p.accessibility->application(e->pid);
    std::vector<AXElement> queue{app};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      if (queue[i]->identity() == e->id) return queue[i];
      AXValue children;
      if (p.accessibility->copyAttribute(queue[i], "AXChildren", children) == AXErr::Success)
        for (auto& c : *children.get<AXValueList>()) queue.push_back(c.element());
    }
    return nullptr;
  }
  std::shared_ptr<AXObserver> observe(std::int32_t pid, std::vector<std::string>& heard) {
    std::shared_ptr<AXObserver> obs;
    EXPECT_EQ(p.accessibility->createObserver(
                  pid, [&heard](const AXElement&, const std::string& n) { heard.push_back(n); }, obs),
              AXErr::Success);
    auto app = p.accessibility->application(pid);
    for (const char* n : {"AXFocusedUIElementChanged", "AXValueChanged", "AXSelectedTextChanged", "AXWindowMoved",
                          "AXWindowResized", "AXFocusedWindowChanged"})
      obs->addNotification(app, n);
    obs->addToMainLoop();
    return obs;
  }
  Json control(Json command) { return desktop->control(command); }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  Platform p;
};

TEST_F(SimLive, ActivationObserverHearsActivationsUntilRemovedEvenWhenOnTheWay) {
  std::vector<std::int32_t> heard;
  auto token = p.workspace->observeActivation([&](const std::optional<RunningApp>& a) { heard.push_back(a ? a->pid : 0); });
  desktop->bringToFront(602);
  loop.runFor(0.01);
  desktop->bringToFront(601);  // posted, then removed before the loop step
  p.workspace->removeActivationObserver(token);
  loop.runFor(0.01);
  EXPECT_EQ(heard, std::vector<std::int32_t>{602});
}

TEST_F(SimLive, EditorNotificationsArriveOnTheMainLoopOnlyWhileTheSourceIsAdded) {
  std::vector<std::string> heard;
  auto obs = observe(601, heard);
  // Typing through the control channel edits the focused text as an editor does.
  EXPECT_EQ(control({{"op", "type"}, {"text", "!"}}), (Json{{"ok", true}, {"pending", true}}));
  desktop->loop().sleep(0.01);  // the app has typed, the observer has not heard yet
  EXPECT_EQ(toUtf8(desktop->findRef(601, "body")->text), "Hello!");
  EXPECT_TRUE(heard.empty());
  loop.runFor(0.01);
  EXPECT_EQ(heard, (std::vector<std::string>{"AXValueChanged", "AXSelectedTextChanged"}));

  heard.clear();
  EXPECT_EQ(control({{"op", "focus"}, {"ref", "other"}})["ok"], true);
  EXPECT_EQ(control({{"op", "moveWindow"}, {"ref", "one"}, {"x", 50}, {"width", 500}})["ok"], true);
  loop.runFor(0.01);
  EXPECT_EQ(heard, (std::vector<std::string>{"AXFocusedWindowChanged", "AXFocusedUIElementChanged", "AXWindowMoved",
                                             "AXWindowResized"}));
  EXPECT_EQ(desktop->findRef(601, "body")->frame.x, 60);  // the contents move with the window

  heard.clear();
  obs->removeFromMainLoop();
  EXPECT_EQ(control({{"op", "insert"}, {"pid", 601}, {"text", "z"}})["ok"], true);
  loop.runFor(0.01);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(toUtf8(desktop->findRef(601, "other")->text), "x yz");
}

TEST_F(SimLive, InsertCommitsTextAtOnceWithOneValueChange) {
  std::vector<std::string> heard;
  auto obs = observe(601, heard);
  EXPECT_EQ(control({{"op", "insert"}, {"text", " world"}})["ok"], true);
  EXPECT_EQ(toUtf8(desktop->findRef(601, "body")->text), "Hello world");
  loop.runFor(0.01);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "AXValueChanged"), 1);
  EXPECT_EQ(control({{"op", "insert"}, {"pid", 999}, {"text", "x"}})["ok"], false);
  // At a location: there, and the selection keeps its text.
  SimElement& body = *desktop->findRef(601, "body");
  desktop->setSelection(body, {6, 5});
  EXPECT_EQ(control({{"op", "insert"}, {"text", "Oh, "}, {"location", 0}})["ok"], true);
  EXPECT_EQ(toUtf8(body.text), "Oh, Hello world");
  EXPECT_EQ(body.selection, (AXRange{10, 5}));
  EXPECT_EQ(control({{"op", "insert"}, {"text", "x"}, {"location", -1}})["ok"], false);
}

TEST_F(SimLive, UnreportedFocusAndTheWebSwitch) {
  auto* ax = p.accessibility;
  auto app = ax->application(602);
  AXValue v;
  EXPECT_EQ(ax->copyAttribute(app, "AXFocusedUIElement", v), AXErr::NoValue);
  // Web content is missing until the app is told to show it.
  auto window = [&] {
    AXValue w;
    ax->copyAttribute(app, "AXFocusedWindow", w);
    return w.element();
  }();
  EXPECT_EQ(ax->copyAttribute(window, "AXSubrole", v), AXErr::Success);
  EXPECT_EQ(v.text(), u"AXStandardWindow");
  ax->copyAttribute(window, "AXChildren", v);
  EXPECT_TRUE(v.get<AXValueList>()->empty());
  EXPECT_EQ(ax->setAttribute(app, "AXEnhancedUserInterface", true), AXErr::Success);
  ax->copyAttribute(window, "AXChildren", v);
  EXPECT_EQ(v.get<AXValueList>()->size(), 1u);
  auto comment = el(602, "comment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(ax->copyAttribute(comment, "AXFocused", v), AXErr::Success);
  EXPECT_EQ(v.number(), 1);
  ASSERT_EQ(desktop->attributeWrites.size(), 1u);
  EXPECT_EQ(desktop->attributeWrites[0].name, "AXEnhancedUserInterface");
  EXPECT_EQ(desktop->attributeWrites[0].pid, 602);

  // The app drops it again on its own; a focus error number can be chosen.
  EXPECT_EQ(control({{"op", "webAccessibility"}, {"pid", 602}, {"on", false}})["ok"], true);
  ax->copyAttribute(window, "AXChildren", v);
  EXPECT_TRUE(v.get<AXValueList>()->empty());
  EXPECT_EQ(ax->copyAttribute(comment, "AXFocused", v), AXErr::InvalidUIElement);
  EXPECT_EQ(control({{"op", "webAccessibility"}, {"pid", 601}, {"on", true}})["ok"], false);
  desktop->app(602)->focusError = AXErr::CannotComplete;
  EXPECT_EQ(ax->copyAttribute(app, "AXFocusedUIElement", v), AXErr::CannotComplete);
}

TEST_F(SimLive, HungAppAnswersNothingWithinTheMessagingTimeout) {
  auto* ax = p.accessibility;
  auto app = ax->application(601);
  ax->setMessagingTimeout(app, 0.15f);
  EXPECT_EQ(control({{"op", "hang"}, {"pid", 601}, {"seconds", 2}})["ok"], true);
  double before = loop.now();
  AXValue v;
  EXPECT_EQ(ax->copyAttribute(app, "AXFocusedUIElement", v), AXErr::CannotComplete);
  EXPECT_NEAR(loop.now() - before, 0.15, 1e-6);
  EXPECT_EQ(control({{"op", "hang"}, {"pid", 601}, {"seconds", 0}})["ok"], true);
  EXPECT_EQ(ax->copyAttribute(app, "AXFocusedUIElement", v), AXErr::Success);
}

TEST_F(SimLive, RefsMarkerAndRangedChildReads) {
  auto* ax = p.accessibility;
  AXValue v;
  ASSERT_EQ(ax->copyAttribute(el(601, "para"), "AXHighestEditableAncestor", v), AXErr::Success);
  EXPECT_TRUE(sameElement(v.element(), el(601, "body")));

  desktop->setWebAccessibility(*desktop->app(602), true);
  auto form = desktop->findRef(602, "form");
  auto marker = desktop->addExtensionMarker(*desktop->app(602), form);
  for (int i = 0; i < 24; ++i) desktop->newElement(*desktop->app(602), "AXGroup", form);
  std::int64_t count = 0;
  ASSERT_EQ(ax->attributeValueCount(el(602, "form"), "AXChildren", count), AXErr::Success);
  EXPECT_EQ(count, 26);
  AXValueList tail;
  ASSERT_EQ(ax->copyAttributeValues(el(602, "form"), "AXChildren", count - 20, 20, tail), AXErr::Success);
  EXPECT_EQ(tail.size(), 20u);
  ASSERT_EQ(ax->copyAttributeValues(el(602, "form"), "AXChildren", 1, 1, tail), AXErr::Success);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(ax->copyAttribute(tail.front().element(), "AXDescription", v), AXErr::Success);
  EXPECT_EQ(v.text(), u"norv-integration");
  EXPECT_EQ(marker->parent.lock(), form);
  EXPECT_EQ(ax->copyAttributeValues(el(602, "form"), "AXChildren", 27, 1, tail), AXErr::IllegalArgument);
  EXPECT_EQ(ax->attributeValueCount(el(602, "form"), "AXRole", count), AXErr::IllegalArgument);
}

TEST(SimLiveDescription, NewKeysAreChecked) {
  VirtualClock clock;
  EventLoop loop(clock, true);
  const std::pair<const char*, const char*> cases[] = {
      {R"({"apps": [{"pid": 5, "webSwitch": "AXOn"}]})", "apps[0].webSwitch: expected"},
      {R"({"apps": [{"pid": 5, "focusError": "x"}]})", "apps[0].focusError: expected a number"},
      {R"({"apps": [{"pid": 5, "latency": -1}]})", "apps[0].latency"},
      {R"({"apps": [{"pid": 5, "windows": [{"elements": [{"attributes": {"AXTitleUIElement": {"ref": "nope"}}}]}]}]})",
       "apps[0].windows[0].elements[0].attributes.AXTitleUIElement: no element of this application has the ref"},
      {R"({"apps": [{"pid": 5, "windows": [{"ref": "a", "elements": [{"ref": "a"}]}]}]})",
       "apps[0].windows[0].elements[0].ref: another element"},
  };
  for (auto& [json, want] : cases) {
    std::string error;
    EXPECT_EQ(SimDesktop::fromJson(loop, *parseJsonDocument(json), error), nullptr) << json;
    EXPECT_NE(error.find(want), std::string::npos) << json << " -> " << error;
  }
}

}  // namespace
}  // namespace norv::testing
