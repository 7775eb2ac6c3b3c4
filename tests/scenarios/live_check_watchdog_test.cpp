// The marks watchdog on the demo desktop in virtual time: marks that the overlay does not show for
// 3 s are reported (with the window over them) and healed once; their return is reported after a
// report. The overlay is a small fake whose visibility the test sets, and at the end the real one
// with another window over the editor. The field is the focused text area of "TextEdit" (pid 501).
#include <gtest/gtest.h>

#include "overlay/norv_live_overlay.h"
#include "platform/sim/sim_ui.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {


// A marks panel that appears only when the test lets it and that windows may cover.
class WatchedOverlay final : public LiveOverlay {
 public:
  bool appears = true;                     // a shown panel reaches the screen
  int covered = 0;                         // marks under another window
  std::optional<std::string> cover;        // the window over the first of them
  bool up = false;                         // shown, not cleared since
  int shows = 0, discards = 0;

  void show(const std::vector<NorvLiveOverlayItem>&, Rect, std::int32_t) override {
    ++shows;
    up = true;
  }
  void clear() override { up = false; }
  void discardWindow() override {
    ++discards;
    up = false;
  }
  void showAssist(const NorvAssistState&, const std::string&) override {}
  Rect screenFrame(Rect) override { return {0, 0, 1440, 900}; }
  bool windowOnScreen() override { return up && appears; }
  bool marksOnScreen() override { return up && appears && covered == 0; }
  int coveredMarks() override { return covered; }
  bool targetWindowMoved() override { return false; }
  std::optional<std::string> coverDescription() override { return cover; }
  std::string diagnosticState() override { return "ov.st"; }
};

class LiveCheckWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"tomorow", {u"tomorrow"}}};
    auto base = rig.factory(h.loop, h.desktop->platform());
    // The engine makes its overlay on first use; this one replaces the rig's before that.
    h.makeLiveCheck = [this, base](LiveCheckCallbacks callbacks) {
      auto made = base(std::move(callbacks));
      rig.engine->fixed.deps.makeOverlay = realOverlay ? makeNorvLiveOverlayFactory(h.loop, h.desktop->ui())
                                                       : LiveOverlayFactory([o = overlay] { return o; });
      return made;
    };
    h.start();
    field = h.desktop->app(kTextEdit)->focusedText();
    h.desktop->setValue(*field, u"See you tomorow. Fine.");
  }
  NorvLiveCheck& engine() { return *rig.engine; }
  // Checking on with the editor's misspelling marked; the watchdog first looks at once.
  void enable(const std::string& command = kOn) {
    h.send(command);
    ASSERT_TRUE(engine().held.field);
    ASSERT_EQ(engine().held.issues.size(), 1u);
    ASSERT_TRUE(engine().marks.shown);
  }
  std::vector<std::string> reports() {
    std::vector<std::string> found;
    for (const auto& e : rig.events("diagnostic"))
      found.push_back(e.value("code", "") + " " + e.value("reason", ""));
    return found;
  }

  bool realOverlay = false;
  ObserverHarness h;
  LiveCheckRig rig;
  std::shared_ptr<WatchedOverlay> overlay = std::make_shared<WatchedOverlay>();
  std::shared_ptr<SimElement> field;
};

TEST_F(LiveCheckWatchdogTest, MarksMissingFromTheStartAreReportedAndHealedOnceAtThreeSeconds) {
  overlay->appears = false;
  enable();
  ASSERT_EQ(engine().watchdog.marksMissingSince, h.loop.now());  // the first look began the episode
  int discards = overlay->discards, shows = overlay->shows;
  h.loop.runFor(2.95);  // looks at 1 s and 2 s: too soon
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(overlay->discards, discards);
  h.loop.runFor(0.1);  // the look at 3 s
  auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  // Issues, shown, items, rectangles, a visible field, the last layout and show 3 s ago, the
  // geometry's and the overlay's states.
  EXPECT_EQ(sent[0], "LIVE_CHECK_MARKS_HIDDEN is1.sh1.it1.rc1.fv1.la3.sw3.gmd.pc0.ov.st");
  EXPECT_EQ(rig.events("diagnostic")[0].value("bundleID", ""), "com.example.TextEdit");
  // Healed: a new panel, marks measured and shown again.
  EXPECT_EQ(overlay->discards, discards + 1);
  EXPECT_EQ(overlay->shows, shows + 1);
  EXPECT_TRUE(engine().marks.shown);
  EXPECT_EQ(engine().marks.lastClearCause, "heal");

  // A heal that did not help: nothing more in this episode.
  h.loop.runFor(20);
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(overlay->discards, discards + 1);

  overlay->appears = true;
  h.loop.runFor(1);
  sent = reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], "LIVE_CHECK_MARKS_SHOWN after24.heal");
  EXPECT_FALSE(engine().watchdog.marksMissingSince);
  EXPECT_FALSE(engine().watchdog.marksHiddenReported);
}

TEST_F(LiveCheckWatchdogTest, MarksBackWithinThreeSecondsGiveNoReportAndNoHeal) {
  enable();
  h.loop.runFor(0.5);
  overlay->appears = false;
  h.loop.runFor(2.9);  // missing at the looks at 1, 2 and 3 s
  ASSERT_TRUE(engine().watchdog.marksMissingSince);
  overlay->appears = true;
  int discards = overlay->discards;
  h.loop.runFor(10);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(overlay->discards, discards);
  EXPECT_FALSE(engine().watchdog.marksMissingSince);
}

TEST_F(LiveCheckWatchdogTest, CoveredMarksAreReportedWithTheWindowAndNotHealedUntilUncovered) {
  enable();
  overlay->covered = 1;
  overlay->cover = "w7.pid602.lv0.fr10,20,300,200";
  int discards = overlay->discards;
  h.loop.runFor(40.5);
  auto sent = reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("LIVE_CHECK_MARKS_HIDDEN is1.sh1.it1.rc1.fv1.", 0), 0u) << sent[0];
  EXPECT_EQ(sent[1], "LIVE_CHECK_MARKS_COVERED w7.pid602.lv0.fr10,20,300,200");
  EXPECT_EQ(overlay->discards, discards);  // rebuilding cannot lift the window

  overlay->covered = 0;  // the window moves away; missing since the look at 1 s
  h.loop.runFor(1);
  sent = reports();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], "LIVE_CHECK_MARKS_SHOWN after40.none");
  EXPECT_EQ(overlay->discards, discards);
}

TEST_F(LiveCheckWatchdogTest, HiddenReportsAreAtMostOneEveryThreeHundredSeconds) {
  enable();
  overlay->appears = false;
  h.loop.runFor(4);
  ASSERT_EQ(reports().size(), 1u);
  overlay->appears = true;
  h.loop.runFor(1);
  ASSERT_EQ(reports().size(), 2u);  // shown

  // A second episode 10 s after the report: healed, not reported, and so no shown report either.
  h.loop.runFor(5);
  overlay->appears = false;
  int discards = overlay->discards;
  h.loop.runFor(4);
  EXPECT_EQ(reports().size(), 2u);
  EXPECT_EQ(overlay->discards, discards + 1);
  overlay->appears = true;
  h.loop.runFor(1);
  EXPECT_EQ(reports().size(), 2u);

  // Once 300 s have passed since the first report, the next episode is reported again.
  h.loop.runFor(290);
  overlay->appears = false;
  h.loop.runFor(4);
  auto sent = reports();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].rfind("LIVE_CHECK_MARKS_HIDDEN ", 0), 0u) << sent[2];
}

TEST_F(LiveCheckWatchdogTest, AnUnobservedApplicationInFrontEndsEvenAReportedEpisodeSilently) {
  overlay->appears = false;
  enable(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"blockedBundleIDs":["com.example.Browser"]})");
  h.loop.runFor(3.5);
  ASSERT_EQ(reports().size(), 1u);
  h.desktop->bringToFront(kBrowser);
  h.loop.runFor(1);
  ASSERT_EQ(engine().attachment.observedPID, 0);
  EXPECT_FALSE(engine().watchdog.marksMissingSince);
  EXPECT_FALSE(engine().watchdog.marksHiddenReported);
  overlay->appears = true;
  h.desktop->bringToFront(kTextEdit);
  h.loop.runFor(5);
  EXPECT_TRUE(engine().marks.shown);
  EXPECT_EQ(reports().size(), 1u);  // no shown report for the ended episode
}

TEST_F(LiveCheckWatchdogTest, DuringAMotionPauseOnlyAReportedEpisodeStaysOpen) {
  enable();
  overlay->appears = false;
  h.loop.runFor(2);
  ASSERT_TRUE(engine().watchdog.marksMissingSince);
  // A scroll pause (set here directly): marks are not expected, the unreported episode is forgotten.
  engine().marks.motionUntil = h.loop.now() + 1.5;
  h.loop.runFor(1);
  EXPECT_FALSE(engine().watchdog.marksMissingSince);

  h.loop.runFor(4);
  ASSERT_EQ(reports().size(), 1u);  // a new episode, reported
  double since = *engine().watchdog.marksMissingSince;
  engine().marks.motionUntil = h.loop.now() + 2.5;
  h.loop.runFor(2);
  EXPECT_EQ(engine().watchdog.marksMissingSince, since);
  EXPECT_TRUE(engine().watchdog.marksHiddenReported);
}

TEST_F(LiveCheckWatchdogTest, TheStateTextReadsMinusOneBeforeTheFirstShow) {
  h.desktop->setValue(*field, u"Fine.");
  h.send(kOn);
  ASSERT_TRUE(engine().held.field);
  EXPECT_EQ(engine().marksState(h.loop.now() + 2.5), "is0.sh0.it0.rc0.fv1.la2.sw-1.gmu.pc0.ov.st");
}

class LiveCheckWatchdogOnScreenTest : public LiveCheckWatchdogTest {
 protected:
  void SetUp() override {
    NorvLiveOverlay::resetForTesting();
    realOverlay = true;
    LiveCheckWatchdogTest::SetUp();
  }
  void TearDown() override { NorvLiveOverlay::resetForTesting(); }
};

TEST_F(LiveCheckWatchdogOnScreenTest, AWindowOverTheEditorIsNamedAndItsMarksAreNotRebuilt) {
  enable();
  h.loop.runFor(1.5);
  auto& real = static_cast<NorvLiveOverlay&>(*engine().marks.overlay);
  ASSERT_TRUE(real.marksOnScreen());
  SimUI& ui = h.desktop->ui();
  auto browser = h.desktop->app(kBrowser)->windows().front();
  auto panel = real.underlineWindow();

  ui.raiseWindow(browser->windowNumber);  // the browser's window over the editor, the editor in front
  h.loop.runFor(4);
  ASSERT_EQ(real.coveredMarks(), 1);
  auto sent = reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("LIVE_CHECK_MARKS_HIDDEN is1.sh1.it1.rc1.fv1.", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find(".cv1."), std::string::npos) << sent[0];  // the overlay's part
  EXPECT_EQ(sent[1].rfind("LIVE_CHECK_MARKS_COVERED Browser.L0.A100.", 0), 0u) << sent[1];
  EXPECT_EQ(real.underlineWindow(), panel);  // not rebuilt

  ui.moveWindow(browser->windowNumber, {1100, 700, 300, 150});  // missing from the look at 2 s to 6 s
  h.loop.runFor(1);
  sent = reports();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], "LIVE_CHECK_MARKS_SHOWN after4.none");
  EXPECT_EQ(real.underlineWindow(), panel);
}

TEST_F(LiveCheckWatchdogOnScreenTest, APanelTakenOffScreenIsReplacedByTheHeal) {
  enable();
  h.loop.runFor(0.5);
  auto& real = static_cast<NorvLiveOverlay&>(*engine().marks.overlay);
  auto panel = real.underlineWindow();
  ASSERT_TRUE(panel);
  static_cast<SimPanel&>(*panel).orderOut();  // gone from the screen behind the overlay's back
  h.loop.runFor(3.6);  // missing from the look at 1 s; reported and healed at 4 s
  auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(".pv0.ps0."), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find("COVERED"), std::string::npos);
  EXPECT_NE(real.underlineWindow(), panel);
  EXPECT_TRUE(real.marksOnScreen());
  h.loop.runFor(1);
  sent = reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], "LIVE_CHECK_MARKS_SHOWN after4.heal");
}

// The loop's clock counts from boot, which may be less than 300 s ago.
class EarlyClock final : public Clock {
 public:
  TimeNs t = 10 * kNanosPerSecond;
  TimeNs nowNs() const override { return t; }
  double unixSeconds() const override { return 0; }
};

TEST(LiveCheckWatchdogEarly, TheFirstHiddenReportComesAlsoWhenTheClockStartedRecently) {
  ObserverHarness h;
  h.start();
  EarlyClock clock;
  EventLoop loop(clock, false);
  LiveCheckRig rig;
  rig.spell.misspelled = {{u"tomorow", {u"tomorrow"}}};
  auto overlay = std::make_shared<WatchedOverlay>();
  overlay->appears = false;
  auto engine = rig.make(loop, h.desktop->platform());
  engine->fixed.deps.makeOverlay = [overlay] { return overlay; };
  h.desktop->setValue(*h.desktop->app(kTextEdit)->focusedText(), u"See you tomorow.");
  engine->handleCommand(Json::parse(kOn));  // the first tick holds the field and looks at once
  ASSERT_GE(overlay->shows, 1);
  ASSERT_TRUE(engine->watchdog.marksMissingSince);
  clock.t += 3 * kNanosPerSecond;
  engine->watchMarks();
  int hidden = 0;
  for (const auto& e : rig.events("diagnostic")) hidden += e.value("code", "") == "LIVE_CHECK_MARKS_HIDDEN";
  EXPECT_EQ(hidden, 1);
}

}  // namespace
}  // namespace norv::testing
