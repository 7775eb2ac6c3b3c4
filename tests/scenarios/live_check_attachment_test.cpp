// The live check following the front application and finding its focused field, in virtual time on
// the simulated desktop: attachment, activations, the window search of web engines, their web content
// switch, eligibility and its diagnostics, the browser extension's marker, and hung applications.
#include <gtest/gtest.h>

#include "core/text.h"
#include "support/live_check_rig.h"
#include "support/sim_observer_deps.h"

namespace norv::testing {
namespace {

constexpr const char* kEnable = R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})";

// The host (300), this process (400), an editor (601), a Chromium-style browser (602) and an
// Electron chat (603) whose focus is not reported and whose web content needs its switch, and a
// blocked IDE (604). The engine's bundle detection reads the browsers' frameworks.
Json desktopDescription(std::int32_t front) {
  auto json = parseJsonDocument(R"({
  "hostPid": 300, "observerPid": 400,
  "apps": [
    {"pid": 300, "bundleId": "com.example.Host", "name": "Host", "windows": [{"title": "Host"}]},
    {"pid": 400, "bundleId": "com.example.Observer", "name": "Observer"},
    {"pid": 601, "bundleId": "com.example.Editor", "name": "Editor",
     "windows": [{"title": "Notes", "frame": {"x": 100, "y": 100, "width": 600, "height": 400}, "elements": [
       {"role": "AXTextArea", "ref": "body", "focused": true, "value": "Hello there.",
        "frame": {"x": 110, "y": 120, "width": 500, "height": 300}},
       {"role": "AXButton", "ref": "button"}]}]},
    {"pid": 602, "bundleId": "com.example.Browser", "name": "Browser", "bundlePath": "/Applications/Browser.app",
     "files": ["Contents/Frameworks/Browser Framework.framework/Helpers/Browser Helper (Renderer).app"],
     "focusReported": false, "webSwitch": "AXEnhancedUserInterface",
     "windows": [{"title": "Page", "frame": {"x": 0, "y": 0, "width": 900, "height": 700}, "elements": [
       {"role": "AXWebArea", "children": [{"role": "AXGroup", "children": [
         {"role": "AXTextArea", "ref": "comment", "focused": true, "value": "A comment.",
          "frame": {"x": 20, "y": 40, "width": 400, "height": 100}}]}]}]}]},
    {"pid": 603, "bundleId": "com.example.Chat", "name": "Chat", "bundlePath": "/Applications/Chat.app",
     "files": ["Contents/Frameworks/Electron Framework.framework"],
     "focusReported": false, "webSwitch": "AXManualAccessibility",
     "windows": [{"title": "Room", "frame": {"x": 0, "y": 0, "width": 900, "height": 700}, "elements": [
       {"role": "AXWebArea", "children": [
         {"role": "AXTextArea", "ref": "message", "focused": true, "value": "Hi all.",
          "frame": {"x": 20, "y": 600, "width": 800, "height": 40}}]}]}]},
    {"pid": 604, "bundleId": "com.jetbrains.intellij", "name": "IDE",
     "windows": [{"title": "Code", "elements": [{"role": "AXTextArea", "focused": true, "value": "int x;"}]}]}
  ]})");
  (*json)["front"] = front;
  return *json;
}

class LiveCheckAttachment : public ::testing::Test {
 protected:
  void load(Json description) {
    std::string error;
    desktop = SimDesktop::fromJson(loop, description, error);
    ASSERT_NE(desktop, nullptr) << error;
    engine = rig.make(loop, desktop->platform());
  }
  void start(std::int32_t front) {
    load(desktopDescription(front));
    engine->handleCommand(*parseJsonDocument(kEnable));
  }
  // The element of the desktop that the engine holds, by ref; null when it holds none.
  std::shared_ptr<SimElement> held() {
    if (!engine->held.field) return nullptr;
    for (std::int32_t pid : desktop->appPIDs())
      for (const char* ref : {"body", "comment", "message", "field", "target"})
        if (auto e = desktop->findRef(pid, ref); e && e->id == engine->held.field->identity()) return e;
    return nullptr;
  }
  std::vector<std::string> diagnostics() {
    std::vector<std::string> out;
    for (const auto& d : rig.events("diagnostic"))
      out.push_back(d.value("code", "") + "|" + d.value("reason", "") + "|" + d.value("bundleID", ""));
    return out;
  }
  std::vector<std::string> writes(std::int32_t pid) {
    std::vector<std::string> out;
    for (const auto& w : desktop->attributeWrites)
      if (w.pid == pid) out.push_back(w.name + "=" + (w.value.number().value_or(-1) != 0 ? "true" : "false"));
    return out;
  }

  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop;
  LiveCheckRig rig;
  std::shared_ptr<NorvLiveCheck> engine;
};

TEST_F(LiveCheckAttachment, EnablingAttachesToTheFrontEditorAndHoldsItsField) {
  start(601);
  EXPECT_EQ(engine->attachment.observedPID, 601);
  EXPECT_EQ(engine->attachment.observedBundleID, "com.example.Editor");
  ASSERT_TRUE(engine->attachment.observer);
  EXPECT_EQ(held(), desktop->findRef(601, "body"));
  EXPECT_EQ(engine->held.text, u"Hello there.");
  EXPECT_TRUE(writes(601).empty());  // a native app gets no web switch

  // The editor's own value change reaches the engine through the observer, before any tick.
  int focusReads = desktop->axCalls["AXFocusedUIElement"];
  desktop->control(Json{{"op", "insert"}, {"text", " More"}});
  loop.runFor(0.01);
  EXPECT_EQ(engine->held.text, u"Hello there. More");
  EXPECT_EQ(desktop->axCalls["AXFocusedUIElement"], focusReads);

  // The field is looked for on tick 0, 3, 6...: once every 0.3 s.
  loop.runFor(0.25);
  EXPECT_EQ(desktop->axCalls["AXFocusedUIElement"], focusReads);
  loop.runFor(0.1);
  EXPECT_EQ(desktop->axCalls["AXFocusedUIElement"], focusReads + 1);
  loop.runFor(3);
  EXPECT_EQ(held(), desktop->findRef(601, "body"));
  EXPECT_TRUE(diagnostics().empty());

  // Focus on a button drops the field at once (the focus notification).
  desktop->control(Json{{"op", "focus"}, {"ref", "button"}});
  loop.runFor(0.01);
  EXPECT_EQ(held(), nullptr);
  EXPECT_EQ(engine->attachment.observedPID, 601);
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(LiveCheckAttachment, HostThisProcessAndBlockedAppsAreNeverAttached) {
  struct Row {
    const char* name;
    std::int32_t front;
    const char* command;
    std::int32_t observed;  // after the front change
    bool editorFieldKept;
  };
  const Row rows[] = {
      {"the host in front keeps the editor and its field", 300, kEnable, 601, true},
      {"this process", 400, kEnable, 0, false},
      {"default prefix block list", 604, kEnable, 0, false},
      {"the host's block list", 602, R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":["com.example.Browser"]})",
       0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rig.emitted.clear();
    start(601);
    engine->handleCommand(*parseJsonDocument(row.command));
    ASSERT_EQ(engine->attachment.observedPID, 601);
    desktop->bringToFront(row.front);
    loop.runFor(1);
    EXPECT_EQ(engine->attachment.observedPID, row.observed);
    EXPECT_EQ(engine->held.field != nullptr, row.editorFieldKept);
    EXPECT_EQ(engine->attachment.frontPID, row.front);
    EXPECT_TRUE(writes(row.front).empty());
  }
}

TEST_F(LiveCheckAttachment, ActivationSwitchesAttachmentWithoutWaitingForTheTick) {
  start(601);
  loop.runFor(0.05);
  desktop->bringToFront(602);
  loop.runFor(0.01);  // the activation only; the next field refresh of the tick is at 0.3 s
  EXPECT_EQ(engine->attachment.observedPID, 602);
  EXPECT_EQ(held(), desktop->findRef(602, "comment"));
  desktop->bringToFront(601);
  loop.runFor(0.01);
  EXPECT_EQ(engine->attachment.observedPID, 601);
  EXPECT_EQ(held(), desktop->findRef(601, "body"));
  // No front application: the tick lets the editor go.
  desktop->control(Json{{"op", "front"}, {"pid", 604}});
  loop.runFor(0.4);
  EXPECT_EQ(engine->attachment.observedPID, 0);
  EXPECT_EQ(held(), nullptr);
}

TEST_F(LiveCheckAttachment, WindowSearchFindsTheFieldOfAWebEngineThatReportsNoFocus) {
  start(602);
  EXPECT_EQ(writes(602), std::vector<std::string>{"AXEnhancedUserInterface=true"});
  EXPECT_EQ(held(), desktop->findRef(602, "comment"));
  EXPECT_EQ(engine->discovery.searchFoundWebArea, true);
  EXPECT_TRUE(engine->discovery.searchedFocus);
  // While the find stays focused it is reused with one focus read, no new walk.
  int roleReads = desktop->axCalls["AXRole"];
  loop.runFor(0.35);
  EXPECT_EQ(desktop->axCalls["AXRole"], roleReads);
  EXPECT_EQ(held(), desktop->findRef(602, "comment"));
  EXPECT_TRUE(diagnostics().empty());
}

TEST_F(LiveCheckAttachment, WebContentThatGoesAwayIsSwitchedOnAgainAtMostEveryFiveSeconds) {
  struct Row {
    std::int32_t pid;
    const char* attribute;
  };
  // The search that found the field saw a web area, so the count starts again: only switched on.
  for (const auto& row : {Row{603, "AXManualAccessibility"}, Row{602, "AXEnhancedUserInterface"}}) {
    SCOPED_TRACE(row.attribute);
    rig.emitted.clear();
    start(row.pid);
    ASSERT_NE(held(), nullptr);
    // The app drops its web content: the field goes, the searched window has no web area.
    desktop->control(Json{{"op", "webAccessibility"}, {"pid", row.pid}, {"on", false}});
    loop.runFor(1);
    EXPECT_EQ(held(), nullptr);
    EXPECT_EQ(engine->discovery.searchFoundWebArea, false);
    EXPECT_TRUE(diagnostics().empty());  // the first revival waits 5 s from attachment
    loop.runFor(4.2);
    EXPECT_EQ(diagnostics(), std::vector<std::string>{"LIVE_CHECK_WEB_ACCESSIBILITY_OFF|enable|" +
                                                      desktop->app(row.pid)->bundleID});
    std::string on = std::string(row.attribute) + "=true";
    EXPECT_EQ(writes(row.pid), (std::vector<std::string>{on, on}));
    // Switched on again, the next search finds the field and counts attempts from zero.
    loop.runFor(1);
    EXPECT_NE(held(), nullptr);
    EXPECT_EQ(engine->attachment.webAccessibilityAttempts, 0);
  }
}

TEST_F(LiveCheckAttachment, ElectronAppThatNeverShowsItsContentIsResetEveryFiveSeconds) {
  auto json = desktopDescription(603);
  load(json);
  // The switch is set but the app never takes it.
  desktop->app(603)->root->writeErrors["AXManualAccessibility"] = AXErr::CannotComplete;
  engine->handleCommand(*parseJsonDocument(kEnable));
  EXPECT_EQ(desktop->axCalls["set:AXManualAccessibility"], 1);
  loop.runFor(4.8);
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_EQ(engine->discovery.searchFoundWebArea, false);
  loop.runFor(0.4);  // 5 s after attachment: off, then on
  EXPECT_EQ(desktop->axCalls["set:AXManualAccessibility"], 3);
  loop.runFor(5);
  EXPECT_EQ(desktop->axCalls["set:AXManualAccessibility"], 5);
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"LIVE_CHECK_WEB_ACCESSIBILITY_OFF|reset|com.example.Chat"});
  EXPECT_EQ(held(), nullptr);
}

TEST_F(LiveCheckAttachment, WindowSearchStaysWithinItsBudgets) {
  struct Row {
    const char* name;
    int groups;           // flat children of the window, no web area, no field
    double latency;       // of each group
    const char* subrole;
    int visits;           // elements whose role the walk read
    std::optional<bool> foundWebArea;
  };
  const Row rows[] = {
      {"complete walk of a standard window", 100, 0, "AXStandardWindow", 101, false},
      {"complete walk of a dialog", 100, 0, "AXDialog", 101, std::nullopt},
      {"node budget", 3500, 0, "AXStandardWindow", 3000, std::nullopt},
      {"time budget: the visit under way finishes", 100, 0.05, "AXStandardWindow", 3, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    load(desktopDescription(0));
    SimApp& app = desktop->addApp(606, "com.example.Web", "Web", "/Applications/Web.app");
    desktop->files.add("/Applications/Web.app/Contents/Frameworks/Electron Framework.framework");
    app.focusError = AXErr::NoValue;
    auto window = desktop->addWindow(app, "W", {0, 0, 500, 500});
    window->attributes["AXSubrole"] = toUtf16(row.subrole);
    for (int i = 0; i < row.groups; ++i) desktop->newElement(app, "AXGroup", window)->latency = row.latency;
    desktop->bringToFront(606);
    int roles = desktop->axCalls["AXRole"];
    engine->handleCommand(*parseJsonDocument(kEnable));
    EXPECT_EQ(desktop->axCalls["AXRole"] - roles, row.visits);
    EXPECT_EQ(engine->discovery.searchFoundWebArea, row.foundWebArea);
    EXPECT_TRUE(diagnostics().empty());  // nothing focused is no failure
    // No second walk within 0.5 s of the last.
    int windows = desktop->axCalls["AXFocusedWindow"];
    engine->refreshField();
    EXPECT_EQ(desktop->axCalls["AXFocusedWindow"], windows);
    engine->handleCommand(*parseJsonDocument(R"({"type":"NORV_OBSERVER_LIVE_CHECK"})"));
  }
}

TEST_F(LiveCheckAttachment, ANativeAppWithoutReportedFocusIsNeitherSearchedNorRevived) {
  auto json = desktopDescription(601);
  json["apps"][2]["focusError"] = AXErr::CannotComplete;
  load(json);
  engine->handleCommand(*parseJsonDocument(kEnable));
  loop.runFor(10);
  EXPECT_EQ(held(), nullptr);
  EXPECT_EQ(desktop->axCalls["AXFocusedWindow"], 0);
  EXPECT_TRUE(diagnostics().empty());
  EXPECT_TRUE(desktop->attributeWrites.empty());
}

TEST_F(LiveCheckAttachment, ObserverThatCannotBeCreatedIsReportedAndTheTickStillFindsTheField) {
  auto json = desktopDescription(601);
  json["apps"][2]["observerError"] = AXErr::CannotComplete;
  load(json);
  engine->handleCommand(*parseJsonDocument(kEnable));
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"LIVE_CHECK_ATTACH_FAILED|-25204|com.example.Editor"});
  EXPECT_EQ(engine->attachment.observedPID, 601);
  EXPECT_FALSE(engine->attachment.observer);
  desktop->control(Json{{"op", "insert"}, {"text", "!"}});
  loop.runFor(0.31);  // no notification: the tick's refresh sees the change
  EXPECT_EQ(engine->held.text, u"Hello there.!");
}

// One focused element of the editor, built from `element`, with what the field refresh makes of it.
struct EligibilityRow {
  const char* name;
  std::string element;  // JSON of the focused element (ref "field")
  bool held;
  std::vector<std::string> diagnostics;
};

TEST_F(LiveCheckAttachment, EligibilityOfTheFocusedElement) {
  const std::string long20000(20000, 'a'), long20001(20001, 'a');
  const std::string editor = "|com.example.Editor";
  const EligibilityRow rows[] = {
      {"text area, even empty", R"({"role":"AXTextArea","value":""})", true, {}},
      {"single-line field with a space", R"({"role":"AXTextField","value":"two words"})", true, {}},
      {"combo box with a space", R"({"role":"AXComboBox","value":"a b"})", true, {}},
      {"single-line field without a space", R"({"role":"AXTextField","value":"word"})", false, {}},
      {"secure field", R"({"role":"AXSecureTextField","value":"pass word"})", false, {}},
      {"secure subrole", R"({"role":"AXTextField","value":"pass word","attributes":{"AXSubrole":"AXSecureTextField"}})",
       false, {}},
      {"search field", R"({"role":"AXTextField","value":"find me","attributes":{"AXSubrole":"AXSearchField"}})", false, {}},
      {"a group", R"({"role":"AXGroup"})", false, {}},
      {"unreadable value", R"({"role":"AXTextArea","value":"x","errors":{"AXValue":-25204}})", false,
       {"LIVE_CHECK_FIELD_UNREADABLE|focused" + editor}},
      {"20000 units", R"({"role":"AXTextArea","value":")" + long20000 + R"("})", true, {}},
      {"20001 units", R"({"role":"AXTextArea","value":")" + long20001 + R"("})", false,
       {"LIVE_CHECK_FIELD_TOO_LONG|" + editor}},
      {"selection not settable", R"({"role":"AXTextArea","value":"x","settable":["AXValue"]})", false,
       {"LIVE_CHECK_FIELD_UNSUPPORTED|selection" + editor}},
      {"no bounds for a range", R"({"role":"AXTextArea","value":"x","parameterized":["AXStringForRange"]})", false,
       {"LIVE_CHECK_FIELD_UNSUPPORTED|bounds" + editor}},
      {"parameterized names unreadable", R"({"role":"AXTextArea","value":"x","errors":{"parameterizedNames":-25204}})",
       false, {"LIVE_CHECK_FIELD_UNSUPPORTED|bounds" + editor}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    rig.emitted.clear();
    auto json = desktopDescription(601);
    auto element = *parseJsonDocument(row.element);
    element["ref"] = "field";
    element["focused"] = true;
    json["apps"][2]["windows"][0]["elements"] = Json::array({element});
    load(json);
    int valueReads = desktop->axCalls["AXValue"];
    engine->handleCommand(*parseJsonDocument(kEnable));
    EXPECT_EQ(held() != nullptr, row.held);
    EXPECT_EQ(diagnostics(), row.diagnostics);
    if (std::string(row.name).starts_with("secure")) {
      EXPECT_EQ(desktop->axCalls["AXValue"], valueReads);
    }
    // Tested again on every refresh; reported again only after 300 s.
    loop.runFor(299);
    EXPECT_EQ(diagnostics(), row.diagnostics);
    loop.runFor(1.5);
    EXPECT_EQ(diagnostics().size(), 2 * row.diagnostics.size());
  }
}

TEST_F(LiveCheckAttachment, RichTextChildStandsForItsTextArea) {
  auto json = desktopDescription(601);
  json["apps"][2]["windows"][0]["elements"] = *parseJsonDocument(R"([
    {"role": "AXTextArea", "ref": "target", "value": "Rich text here.", "children": [
      {"role": "AXStaticText", "focused": true,
       "attributes": {"AXEditableAncestor": {"ref": "para"}, "AXHighestEditableAncestor": {"ref": "target"}}},
      {"role": "AXGroup", "ref": "para"}]}])");
  load(json);
  engine->handleCommand(*parseJsonDocument(kEnable));
  EXPECT_EQ(held(), desktop->findRef(601, "target"));
}

// A browser on the extension list whose field's parent may carry the extension's marker.
class ExtensionHandoff : public LiveCheckAttachment {
 protected:
  void startBrowser(bool handoff, int markerPosition, bool markerAboveWebArea = false) {
    auto json = desktopDescription(605);
    json["apps"].push_back(*parseJsonDocument(R"({"pid": 605, "bundleId": "com.google.Chrome", "name": "Chrome",
      "windows": [{"title": "Mail", "elements": [{"role": "AXGroup", "ref": "outside", "children": [
        {"role": "AXWebArea", "children": [{"role": "AXGroup", "ref": "form", "children": [
          {"role": "AXTextArea", "ref": "field", "focused": true, "value": "Dear all."},
          {"role": "AXTextArea", "ref": "body", "value": "Second field."}]}]}]}]}]})"));
    load(json);
    SimApp& chrome = *desktop->app(605);
    auto parent = desktop->findRef(605, markerAboveWebArea ? "outside" : "form");
    for (int i = 0; i < 25; ++i) {
      if (i == 25 - markerPosition) desktop->addExtensionMarker(chrome, parent);
      else desktop->newElement(chrome, "AXGroup", parent);
    }
    engine->handleCommand(Json{{"type", "NORV_OBSERVER_LIVE_CHECK"}, {"enabled", true}, {"extensionHandoff", handoff}});
  }
};

TEST_F(ExtensionHandoff, MarkedFieldIsLeftToTheExtensionWhileItKeepsTheFocus) {
  startBrowser(true, 20);  // the 20th-last child of the field's parent
  EXPECT_EQ(held(), nullptr);
  EXPECT_TRUE(engine->discovery.deferredField);
  const std::string left = "LIVE_CHECK_LEFT_TO_EXTENSION||com.google.Chrome";
  EXPECT_EQ(diagnostics(), std::vector<std::string>{left});
  loop.runFor(301);  // still focused: nothing further, not even after the 300 s limit
  EXPECT_EQ(diagnostics().size(), 1u);
  // Another field, then back: handed over again (and reported, the limit being over).
  desktop->control(Json{{"op", "focus"}, {"pid", 605}, {"ref", "body"}});
  loop.runFor(0.01);
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{left, left}));  // its parent carries the marker too
  desktop->control(Json{{"op", "focus"}, {"pid", 605}, {"ref", "field"}});
  loop.runFor(0.01);
  EXPECT_EQ(held(), nullptr);
  EXPECT_TRUE(engine->discovery.deferredField);
  EXPECT_EQ(diagnostics().size(), 2u);  // within 300 s of the last report
}

TEST_F(ExtensionHandoff, MarkerOutOfReachOrHandoffOffLeavesTheFieldToTheCheck) {
  struct Row {
    const char* name;
    bool handoff;
    int position;
    bool above;
  };
  for (const auto& row : {Row{"21st-last child", true, 21, false}, Row{"above the web area", true, 1, true},
                          Row{"handoff off", false, 1, false}}) {
    SCOPED_TRACE(row.name);
    rig.emitted.clear();
    startBrowser(row.handoff, row.position, row.above);
    EXPECT_EQ(held(), desktop->findRef(605, "field"));
    EXPECT_TRUE(diagnostics().empty());
  }
}

TEST_F(LiveCheckAttachment, HungAppDelaysARefreshByOneTimeOutPerCall) {
  struct Row {
    std::int32_t pid;
    double first;  // the focus read; for a web engine also the last find's focus and the window read
    double later;  // the last find forgotten: the focus read and for a web engine the window read
    std::vector<std::string> diagnostics;
  };
  for (const auto& row : {Row{601, 0.15, 0.15, {}},
                          Row{602, 0.45, 0.30, {"LIVE_CHECK_FIELD_NOT_FOUND|-25204|com.example.Browser"}}}) {
    SCOPED_TRACE(row.pid);
    rig.emitted.clear();
    start(row.pid);
    ASSERT_NE(held(), nullptr);
    loop.runFor(1);
    desktop->control(Json{{"op", "hang"}, {"pid", row.pid}, {"seconds", 30}});
    double before = loop.now();
    engine->refreshField();
    EXPECT_NEAR(loop.now() - before, row.first, 1e-6);
    EXPECT_EQ(held(), nullptr);
    EXPECT_EQ(diagnostics(), row.diagnostics);
    before = loop.now();
    engine->refreshField();
    EXPECT_NEAR(loop.now() - before, row.later, 1e-6);
    // Answering again, the app gets its field back at the next refresh.
    desktop->control(Json{{"op", "hang"}, {"pid", row.pid}, {"seconds", 0}});
    loop.runFor(1);
    EXPECT_NE(held(), nullptr);
  }
}

}  // namespace
}  // namespace norv::testing
