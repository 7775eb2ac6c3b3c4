// Clipboard copies, pastes and activation in virtual time on the simulated desktop.
#include <gtest/gtest.h>

#include <random>

#include "core/text.h"
#include "support/observer_harness.h"
#include "transfer/menu_command.h"

namespace norv::testing {
namespace {

constexpr std::int32_t kMenus = 600;   // Copy and Paste in its Edit menu
constexpr std::int32_t kOther = 601;   // another app, for activation

class TransferClipboardTest : public ::testing::Test {
 protected:
  TransferClipboardTest() : h(std::map<std::string, std::string>{{"NORV_OBSERVER_DEBUG", "1"}}) {
    NorvMenuCommand::clearCache();
    SimApp& app = h.desktop->addApp(kMenus, "com.example.Menus", "Menus", "/Applications/Menus.app");
    h.desktop->addMenu(app, "Apple");
    auto edit = h.desktop->addMenu(app, "Edit");
    copyItem = h.desktop->addMenuItem(app, edit, "Copy", "C", 0, "copy");
    h.desktop->addMenuItem(app, edit, "Paste", "V", 0, "paste");
    auto window = h.desktop->addWindow(app, "Doc", {0, 0, 600, 400});
    field = h.desktop->addTextArea(app, window, u"alpha beta", {10, 10, 500, 300});
    field->selection = {0, 5};
    h.desktop->setFocus(app, field);
    SimApp& other = h.desktop->addApp(kOther, "com.example.Other", "Other", "/Applications/Other.app");
    otherField = h.desktop->addTextArea(other, h.desktop->addWindow(other, "O", {0, 0, 100, 100}), u"", {0, 0, 50, 50});
    h.desktop->setFocus(other, otherField);
    h.desktop->bringToFront(kMenus);
  }
  ~TransferClipboardTest() override { NorvMenuCommand::clearCache(); }
  std::optional<std::string> board() { return h.desktop->pasteboard.plainText(); }
  bool hasDebug(const std::string& text) {
    for (const auto& l : h.errLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<Json> reports(const std::string& code) {
    std::vector<Json> out;
    for (auto& r : h.errorReports())
      if (r.value("code", "") == code) out.push_back(r);
    return out;
  }
  int commandKeysTo(std::int32_t pid) {
    int n = 0;
    for (auto& d : h.desktop->deliveries)
      if (d.pid == pid && d.event.type == EventType::KeyDown && d.event.flags == EventFlags::Command) ++n;
    return n;
  }

  ObserverHarness h;
  std::shared_ptr<SimElement> copyItem, field, otherField;
};

TEST_F(TransferClipboardTest, CopyThroughMenuLeavesTapAloneAndRestoresClipboard) {
  h.start();
  std::vector<bool> tapDuringCopy;
  h.desktop->at(0.005, [&] { tapDuringCopy.push_back(h.desktop->tap() && h.desktop->tap()->isEnabled()); });
  auto text = h.observer->getClipboardSelectionText("com.example.Menus", kMenus, false);
  EXPECT_EQ(text, "alpha");
  EXPECT_EQ(board(), "earlier clipboard");
  EXPECT_TRUE(hasDebug("copy issued: menu item app=com.example.Menus"));
  EXPECT_EQ(commandKeysTo(kMenus), 0);
  EXPECT_EQ(tapDuringCopy, (std::vector<bool>{true}));
}

TEST_F(TransferClipboardTest, KeystrokeCopySuspendsTapUntilFinished) {
  h.desktop->app(kMenus)->bundleID = "com.jetbrains.idea";  // keystroke-only
  h.start();
  std::vector<bool> tapDuringCopy;
  h.desktop->at(0.005, [&] { tapDuringCopy.push_back(h.desktop->tap()->isEnabled()); });
  auto text = h.observer->getClipboardSelectionText("com.jetbrains.idea", kMenus, false);
  EXPECT_EQ(text, "alpha");
  EXPECT_EQ(commandKeysTo(kMenus), 1);
  EXPECT_EQ(tapDuringCopy, (std::vector<bool>{false}));
  EXPECT_TRUE(h.desktop->tap()->isEnabled());
  EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 0);
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(TransferClipboardTest, DisabledCopyItemStopsEvenKeystrokeOnlyApps) {
  copyItem->attributes["AXEnabled"] = false;
  h.desktop->app(kMenus)->bundleID = "com.jetbrains.idea";
  h.start();
  auto count = h.desktop->pasteboard.changeCount();
  EXPECT_EQ(h.observer->getClipboardSelectionText("com.jetbrains.idea", kMenus, false), std::nullopt);
  EXPECT_EQ(commandKeysTo(kMenus), 0);
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), count);
  EXPECT_TRUE(h.errorReports().empty());
  EXPECT_TRUE(hasDebug("copy skipped: copy menu item disabled app=com.jetbrains.idea"));
}

TEST_F(TransferClipboardTest, AppThatNeverCopiesWarnsAndLeavesClipboard) {
  h.desktop->app(kMenus)->reactions["copy"].ignore = true;
  h.start();
  auto count = h.desktop->pasteboard.changeCount();
  EXPECT_EQ(h.observer->getClipboardSelectionText("com.example.Menus", kMenus, true), std::nullopt);
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), count);
  auto warnings = reports("CLIPBOARD_UNCHANGED");
  ASSERT_EQ(warnings.size(), 1u);
  const Json& c = warnings[0]["context"];
  EXPECT_EQ(warnings[0]["level"], "warning");
  EXPECT_EQ(c["trigger"], "retrieve-selection");
  EXPECT_EQ(c["copyMethod"], "menu");
  EXPECT_EQ(c["pasteAccess"], "unsupported");
  EXPECT_EQ(c["app"], "com.example.Menus");
  EXPECT_GE(c["waitedMs"].get<int>(), 500);
  EXPECT_LE(c["waitedMs"].get<int>(), 510);
}

TEST_F(TransferClipboardTest, SlowCopyIsReadAtFirstPollAfterItLands) {
  h.desktop->app(kMenus)->reactions["copy"].latency = 0.12;
  h.start();
  EXPECT_EQ(h.observer->getClipboardSelectionText("com.example.Menus", kMenus, false), "alpha");
  EXPECT_TRUE(hasDebug("changed=true waitedMs=120"));
}

TEST_F(TransferClipboardTest, BlankCopyWarnsEmptyAndRestores) {
  h.desktop->setValue(*field, u" \u200B\u00A0 x");
  field->selection = {0, 4};
  h.start();
  EXPECT_EQ(h.observer->getClipboardSelectionText("com.example.Menus", kMenus, false), std::nullopt);
  EXPECT_EQ(reports("CLIPBOARD_EMPTY").size(), 1u);
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(TransferClipboardTest, SnapshotRoundTripDropsUnreadableTypes) {
  h.start();
  h.desktop->pasteboard.clearContents();
  h.desktop->pasteboard.writeItems({PasteboardItem{{{"a", "1"}, {"b", "2"}, {"c", "3"}}},
                                    PasteboardItem{{{"d", "4"}}}});
  h.desktop->pasteboard.failingTypes = {"b", "d"};
  auto snapshot = h.observer->snapshotClipboard();
  h.desktop->pasteboard.failingTypes.clear();
  h.observer->restoreClipboard(snapshot, std::nullopt);
  const auto& items = h.desktop->pasteboard.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].entries.size(), 2u);
  EXPECT_TRUE(items[1].entries.empty());
  // An empty snapshot leaves the board empty; a moved count skips the restore.
  h.observer->restoreClipboard({}, std::nullopt);
  EXPECT_EQ(h.desktop->pasteboard.itemCount(), 0u);
  h.observer->restoreClipboard(snapshot, h.desktop->pasteboard.changeCount() - 1);
  EXPECT_EQ(h.desktop->pasteboard.itemCount(), 0u);
}

TEST_F(TransferClipboardTest, OwnWriteCarriesMarkerAndRichTypes) {
  h.start();
  auto typesAfter = [&](std::optional<std::string> html) {
    h.observer->copyToClipboard("plain", html);
    std::vector<std::string> types;
    for (auto& e : h.desktop->pasteboard.items().at(0).entries) types.push_back(e.first);
    return types;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(typesAfter(std::nullopt), (V{PasteboardType::Transient, PasteboardType::PlainText}));
  EXPECT_EQ(typesAfter("<b>plain</b>"),
            (V{PasteboardType::Transient, PasteboardType::Rtf, PasteboardType::Html, PasteboardType::PlainText}));
  EXPECT_EQ(typesAfter(""), (V{PasteboardType::Transient, PasteboardType::Html, PasteboardType::PlainText}));
  EXPECT_EQ(h.desktop->pasteboard.items()[0].entries[0].second, "");
}

TEST_F(TransferClipboardTest, RichContentFromHtmlVerbatimElseFromRtf) {
  h.desktop->app(kMenus)->copiesHtml = true;
  h.start();
  auto rich = h.observer->getClipboardSelectionHTML();
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->text, "alpha");
  EXPECT_EQ(rich->html, "<meta charset=\"utf-8\"><span>alpha</span>");
  EXPECT_EQ(board(), "earlier clipboard");

  h.desktop->app(kMenus)->reactions["copy"].ignore = true;
  h.desktop->at(0.05, [&] {
    h.desktop->pasteboard.replaceWith({{PasteboardType::Rtf, "{\\rtf1\\ansi {\\b al}pha}"},
                                       {PasteboardType::PlainText, " alpha "}});
  });
  rich = h.observer->getClipboardSelectionHTML();
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->text, "alpha");
  EXPECT_NE(rich->html.find("<b>al</b>pha"), std::string::npos);
}

TEST_F(TransferClipboardTest, PasteIntoTargetClearsActivatesAndRestoresLater) {
  h.start();
  h.desktop->bringToFront(kOther);
  h.send(R"({"text":"omega","appPID":600})");
  EXPECT_EQ(h.desktop->frontPID(), kMenus);
  EXPECT_FALSE(h.desktop->tap()->isEnabled());
  auto out = h.outJson();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["clearReason"], "paste");
  EXPECT_EQ(out[0]["clearConfidence"], "high");
  h.steps(3);
  EXPECT_TRUE(h.desktop->tap()->isEnabled());
  EXPECT_EQ(toUtf8(field->text), "omega beta");
  EXPECT_EQ(board(), "omega");
  h.steps(13);
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(TransferClipboardTest, PasteWithoutTargetOnlyTypesCommandV) {
  h.start();
  h.send("plain line");
  EXPECT_TRUE(h.outJson().empty());
  EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 0);
  EXPECT_EQ(commandKeysTo(kMenus), 1);
  h.steps(16);
  EXPECT_EQ(toUtf8(field->text), "plain line beta");
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(TransferClipboardTest, UserCopyDuringRestoreWindowIsKept) {
  h.start();
  h.send(R"({"text":"omega","appPID":600})");
  h.steps(10);
  h.desktop->userCopy("mine");
  h.steps(10);
  EXPECT_EQ(board(), "mine");
  EXPECT_TRUE(hasDebug("clipboard restore skipped: clipboard changed since paste"));
}

TEST_F(TransferClipboardTest, TwoQuickPastesBringTheOriginalBack) {
  h.start();
  h.send(R"({"text":"one","appPID":600})");
  h.steps(5);
  h.send(R"({"text":"two","appPID":600})");
  h.steps(12);
  EXPECT_EQ(board(), "two");  // the first timer found itself superseded
  h.steps(8);
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(TransferClipboardTest, CopyDuringPendingPasteKeepsTheRestoreArmed) {
  h.start();
  h.send(R"({"text":"omega","appPID":600})");
  h.steps(3);
  field->selection = {0, 5};
  EXPECT_EQ(h.observer->getClipboardSelectionText("com.example.Menus", kMenus, false), "omega");
  EXPECT_EQ(board(), "omega");
  h.steps(15);
  EXPECT_EQ(board(), "earlier clipboard");
}

TEST_F(TransferClipboardTest, CopyAfterLiveCheckInsertKeepsTheHeldClipboardCurrent) {
  h.start();
  h.observer->insertLiveCheckText(u"x");  // "alpha" selected: the field reads "x beta"
  field->selection = {2, 4};
  EXPECT_EQ(h.observer->getClipboardSelectionText("com.example.Menus", kMenus, false), "beta");
  EXPECT_EQ(board(), "x");
  h.observer->restoreLiveCheckClipboard();
  EXPECT_EQ(board(), "earlier clipboard");
}

// Random interleavings of user copies, observer copies, pastes and live-check inserts and restores:
// once everything settles and the live check has ended its patching, the board holds what the user
// copied last.
TEST_F(TransferClipboardTest, RandomInterleavingsNeverLoseTheUsersLastCopy) {
  h.start();
  std::mt19937 rng(12345);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    std::string userLast = "user " + std::to_string(round);
    h.desktop->userCopy(userLast);
    int actions = 1 + static_cast<int>(rng() % 6);
    for (int a = 0; a < actions; ++a) {
      switch (rng() % 6) {
        case 0:
          userLast = "user " + std::to_string(round) + "." + std::to_string(a);
          h.desktop->userCopy(userLast);
          break;
        case 1:
          field->selection = {0, 5};
          h.observer->getClipboardSelectionText("com.example.Menus", kMenus, false);
          break;
        case 2:
          h.send(R"({"text":"p)" + std::to_string(a) + R"(","appPID":600})");
          break;
        case 3:
          h.send("bare " + std::to_string(a));
          break;
        case 4:
          h.observer->insertLiveCheckText(u"i" + toUtf16(std::to_string(a)));
          break;
        case 5:
          h.observer->restoreLiveCheckClipboard();
          break;
      }
      h.steps(static_cast<int>(rng() % 20));
    }
    h.observer->restoreLiveCheckClipboard();
    h.steps(20);
    EXPECT_EQ(board(), userLast);
  }
}

// Activation ladder with a process runner the test scripts.
class ScriptedRunner final : public ProcessRunner {
 public:
  ProcessResult run(const std::string& path, const std::vector<std::string>& args, double timeout) override {
    runs.push_back({path, args});
    lastTimeout = timeout;
    return result;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  ProcessResult result;
  double lastTimeout = 0;
};

TEST(TransferActivation, LadderTable) {
  struct Case {
    const char* name;
    bool front, accepts, reopens, launches;
    int exitStatus;
    const char* code;  // "" for none
    int scripts;
  };
  const Case cases[] = {
      {"already in front", true, false, false, true, 0, "", 0},
      {"activation accepted", false, true, false, true, 0, "", 0},
      {"reopened", false, false, true, true, 0, "ACTIVATE_APP_REOPENED", 0},
      {"script cannot launch", false, false, false, false, 0, "ACTIVATE_APP_OSASCRIPT_RUN_FAILED", 1},
      {"script exits 1", false, false, false, true, 1, "ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO", 1},
      {"script succeeds", false, false, false, true, 0, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObserverHarness h;
    SimApp& app = h.desktop->addApp(kOther, "com.example.Other", "Other", "/Applications/Other.app");
    app.activationAccepted = c.accepts;
    app.openSucceeds = c.reopens;
    app.openBringsToFront = c.reopens;
    app.openDelay = 0.3;
    if (c.front) h.desktop->bringToFront(kOther);
    // The harness builds its platform in start(); swap the runner in through a platform copy.
    ScriptedRunner runner;
    runner.result.launched = c.launches;
    runner.result.exitStatus = c.exitStatus;
    runner.result.error = "launch refused";
    ObserverDeps deps;
    deps.loop = &h.loop;
    deps.background = &h.background;
    deps.platform = h.desktop->platform();
    deps.platform.processes = &runner;
    deps.out = &h.out;
    deps.err = &h.err;
    ScriptedLineReader input({});
    deps.input = &input;
    deps.exitProcess = [](int) {};
    deps.capture = &h.capture;
    auto observer = NorvObserver::create(std::move(deps));
    observer->activateApplication(kOther);
    std::vector<std::string> codes;
    for (auto& r : h.errorReports()) codes.push_back(r.value("code", ""));
    EXPECT_EQ(codes, c.code[0] ? std::vector<std::string>{c.code} : std::vector<std::string>{});
    ASSERT_EQ(runner.runs.size(), static_cast<std::size_t>(c.scripts));
    if (c.scripts) {
      EXPECT_EQ(runner.runs[0].first, "/usr/bin/osascript");
      EXPECT_EQ(runner.runs[0].second,
                (std::vector<std::string>{"-e", "tell application \"System Events\"\n    set frontmost of process "
                                                 "whose unix id is 601 to true\nend tell"}));
      EXPECT_GT(runner.lastTimeout, 0);
    }
    if (std::string(c.code) == "ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO") {
      Json ctx = h.errorReports().at(0)["context"];
      EXPECT_EQ(ctx["terminationStatus"], 1);
      EXPECT_EQ(ctx["pid"], kOther);
      EXPECT_EQ(ctx["bundleID"], "com.example.Other");
      EXPECT_EQ(ctx["frontBundleID"], "com.example.TextEdit");
    }
  }
}

TEST(TransferTapSuspension, NestsAndResumesOnce) {
  ObserverHarness h;
  h.start();
  auto tap = h.desktop->tap();
  h.observer->suspendEventTap();
  h.observer->suspendEventTap();
  h.observer->resumeEventTap();
  EXPECT_FALSE(tap->isEnabled());
  h.observer->resumeEventTap();
  EXPECT_TRUE(tap->isEnabled());
  h.observer->resumeEventTap();
  EXPECT_EQ(h.observer->pasting.tapSuspendDepth, 0);
  EXPECT_TRUE(tap->isEnabled());
  EXPECT_EQ(h.observer->pasting.lastTapResumeAt, h.loop.now());
}

}  // namespace
}  // namespace norv::testing
