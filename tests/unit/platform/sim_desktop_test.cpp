#include "platform/sim/sim_desktop.h"

#include "unit/platform/sim_fixture.h"

namespace norv::testing {
namespace {

using SimReactions = SimFixture;

TEST_F(SimReactions, PasteAndBackspaceEditTheFocusedText) {
  struct Case {
    SimReaction paste;
    AXRange selection;
    std::vector<std::uint16_t> keys;  // posted with Command when 9, plain otherwise
    std::string start;
  };
  SimReaction plain, twice, fix, ignore;
  twice.twice = true;
  fix.autocorrect = {{u"clip", u"CLIP"}};
  ignore.ignore = true;
  for (auto& c : {Case{plain, {0, 3}, {9}, "earlier clipboard meeting"},
                  Case{twice, {0, 4}, {9}, "earlier clipboardearlier clipboardmeeting"},
                  Case{fix, {0, 3}, {9}, "earlier CLIPboard meeting"}, Case{ignore, {0, 3}, {9}, "The meeting"},
                  Case{plain, {0, 4}, {51}, "meeting"}, Case{plain, {3, 0}, {51, 51}, "T meeting"}}) {
    VirtualClock clock2;
    EventLoop loop2(clock2, true);
    auto d = SimDesktop::demo(loop2);
    auto pp = d->platform();
    d->app(501)->reactions["paste"] = c.paste;
    d->userSelect(501, c.selection);
    for (auto code : c.keys) pp.events->postKeyEvent(code, true, code == 9 ? EventFlags::Command : 0);
    loop2.sleep(0.1);
    std::string value = toUtf8(d->app(501)->focusedText()->text);
    EXPECT_EQ(value.substr(0, c.start.size()), c.start);
  }
}

TEST_F(SimReactions, BackspaceRemovesWholeSurrogatePair) {
  desktop->setValue(notes(), u"a\U0001F600");
  desktop->userSelect(501, {3, 0});
  p.events->postKeyEvent(51, true, 0);
  loop.sleep(0.01);
  EXPECT_EQ(notes().text, u"a");
}

TEST_F(SimReactions, CopyWithNothingSelectedLeavesPasteboardAlone) {
  auto before = p.pasteboard->changeCount();
  p.events->postKeyEvent(8, true, EventFlags::Command);
  loop.sleep(0.1);
  EXPECT_EQ(p.pasteboard->changeCount(), before);
  EXPECT_EQ(p.pasteboard->dataForType(PasteboardType::PlainText), "earlier clipboard");
}

using SimPasteboardTest = SimFixture;

TEST_F(SimPasteboardTest, ChangeCountMovesOnEveryClearAndFailingTypesStayUnreadable) {
  auto pb = p.pasteboard;
  auto c0 = pb->changeCount();
  desktop->userCopy("from the user");
  EXPECT_EQ(pb->changeCount(), c0 + 1);
  EXPECT_EQ(pb->clearContents(), c0 + 2);
  EXPECT_EQ(pb->itemCount(), 0u);
  PasteboardItem a{{{"public.html", "<b>x</b>"}, {"public.utf8-plain-text", "x"}}}, b{{{"com.example.custom", "\x01\x02"}}};
  EXPECT_TRUE(pb->writeItems({a, b}));
  EXPECT_EQ(pb->changeCount(), c0 + 2) << "writing does not move the count";
  EXPECT_EQ(pb->types(0), (std::vector<std::string>{"public.html", "public.utf8-plain-text"}));
  EXPECT_EQ(pb->data(1, "com.example.custom"), "\x01\x02");
  desktop->pasteboard.failingTypes = {"public.html"};
  EXPECT_EQ(pb->data(0, "public.html"), std::nullopt);
  EXPECT_EQ(pb->dataForType("public.html"), std::nullopt);
  EXPECT_EQ(pb->types(0).size(), 2u) << "the type is still announced";
  EXPECT_EQ(pb->accessBehavior(), std::nullopt);
}

using SimWorkspaceTest = SimFixture;

TEST_F(SimWorkspaceTest, ActivationAcceptedRefusedOrDelayedAndObserversHearViaMainLoop) {
  std::vector<std::int32_t> heard;
  p.workspace->addActivationObserver([&](const std::optional<RunningApp>& a) { heard.push_back(a ? a->pid : 0); });
  EXPECT_TRUE(p.workspace->activate(502));
  EXPECT_EQ(p.workspace->frontmostApplication()->bundleID, "com.example.Browser");
  EXPECT_TRUE(heard.empty());
  loop.runFor(0.1);
  EXPECT_EQ(heard, std::vector<std::int32_t>{502});

  editor().activationDelay = 0.5;
  EXPECT_TRUE(p.workspace->activate(501));
  loop.sleep(0.4);
  EXPECT_EQ(desktop->frontPID(), 502);
  loop.sleep(0.2);
  EXPECT_EQ(desktop->frontPID(), 501);

  editor().activationAccepted = false;
  desktop->bringToFront(502);
  EXPECT_FALSE(p.workspace->activate(501));
  EXPECT_FALSE(p.workspace->activate(4242));
  EXPECT_EQ(desktop->frontPID(), 502);
}

TEST_F(SimWorkspaceTest, OpenApplicationCompletesLaterAndMayFail) {
  std::vector<std::pair<bool, std::string>> done;
  auto record = [&](bool ok, const std::string& e) { done.emplace_back(ok, e); };
  editor().openDelay = 0.3;
  p.workspace->openApplication("/Applications/TextEdit.app", true, record);
  p.workspace->openApplication("/Applications/Missing.app", true, record);
  desktop->app(502)->openSucceeds = false;
  p.workspace->openApplication("/Applications/Browser.app", true, record);
  EXPECT_TRUE(done.empty());
  loop.sleep(0.1);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_FALSE(done[0].first);
  EXPECT_FALSE(done[1].first);
  EXPECT_EQ(desktop->frontPID(), 501);
  desktop->bringToFront(502);
  loop.sleep(0.3);
  ASSERT_EQ(done.size(), 3u);
  EXPECT_TRUE(done[2].first);
  EXPECT_EQ(desktop->frontPID(), 501);
}

TEST_F(SimWorkspaceTest, BundleFilesListForEngineDetection) {
  auto fs = p.files;
  EXPECT_EQ(fs->listDirectory("/Applications/Browser.app/Contents/Frameworks"),
            std::vector<std::string>{"Browser Framework.framework"});
  EXPECT_EQ(fs->listDirectory("/Applications/Browser.app/Contents/Frameworks/Browser Framework.framework/Helpers"),
            std::vector<std::string>{"Browser Helper (Renderer).app"});
  EXPECT_FALSE(fs->exists("/Applications/Browser.app/Contents/Frameworks/Electron Framework.framework"));
  EXPECT_EQ(fs->listDirectory("/Applications/TextEdit.app/Contents/Frameworks"), std::nullopt);
  desktop->files.add("/Applications/Empty.app/Contents/Frameworks/");
  EXPECT_EQ(fs->listDirectory("/Applications/Empty.app/Contents/Frameworks"), std::vector<std::string>{});
}

TEST(SimProcessRunner, OsascriptBringsThePidToFrontOrExitsOne) {
  VirtualClock clock;
  EventLoop loop(clock, true);
  auto d = SimDesktop::demo(loop);
  auto p = d->platform();
  auto script = [](const std::string& pid) {
    return "tell application \"System Events\"\n    set frontmost of process whose unix id is " + pid +
           " to true\nend tell";
  };
  struct Case {
    std::string pid;
    int status;
    std::int32_t front;
  };
  for (auto& c : {Case{"502", 0, 502}, Case{"4242", 1, 502}, Case{"99999999999", 1, 502}, Case{"", 1, 502}}) {
    auto r = p.processes->run("/usr/bin/osascript", {"-e", script(c.pid)}, 3);
    EXPECT_TRUE(r.launched);
    EXPECT_EQ(r.exitStatus, c.status) << c.pid;
    EXPECT_EQ(d->frontPID(), c.front);
  }
  auto other = p.processes->run("/bin/true", {}, 1);
  EXPECT_FALSE(other.launched) << "no inner runner was given";
}

TEST_F(SimFixture, TimelineRunsOnDesktopScheduleDuringSleep) {
  std::vector<double> at;
  desktop->at(0.5, [&] { at.push_back(loop.now()); });
  double t0 = loop.now();
  loop.sleep(1);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_DOUBLE_EQ(at[0] - t0, 0.5);
}

}  // namespace
}  // namespace norv::testing
