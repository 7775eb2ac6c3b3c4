// The live-check engine on the demo desktop in virtual time: the check after typing pauses, issues
// kept in place while the user types, the field length limit, unreadable fields, diagnostics and
// the caches across stop and start. The field is the focused text area of "TextEdit" (pid 501).
#include <gtest/gtest.h>

#include "core/text.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {


class LiveCheckEngineTest : public ::testing::Test, public LiveCheckScene {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"tomorow", {u"tomorrow", u"tomorrows", u"morrow", u"tumor"}}, {u"teh", {u"the"}}};
    start(kTextEdit);
    h.desktop->setValue(*field, u"");
  }
  // Checking on, with the editor's field held.
  void enableAndHold() { LiveCheckScene::enableAndHold(kOn); }
  // One keystroke per unit at the end of the text, `gap` seconds apart.
  void type(const std::u16string& text, double gap = 0.05) {
    for (char16_t c : text) {
      edit(field->text + c);
      h.loop.runFor(gap);
    }
  }
};

TEST_F(LiveCheckEngineTest, ATypedMisspellingGivesOneSpellingIssueWithGuessesAfterTheTypingPause) {
  enableAndHold();
  EXPECT_EQ(engine().attachment.observedPID, kTextEdit);
  // The user types in the editor, a key every 0.05 s; the last at 1.1 s.
  h.desktop->userType(u"We meet tomorow at noon");
  h.loop.runFor(1.05);
  EXPECT_EQ(field->text, u"We meet tomorow at noo");
  EXPECT_EQ(rig.spell.checkCalls, 0);  // no check while typing goes on
  h.loop.runFor(0.05);
  EXPECT_EQ(field->text, u"We meet tomorow at noon");
  EXPECT_EQ(engine().held.text, field->text);  // heard through the value-change notification
  EXPECT_TRUE(engine().held.issues.empty());
  h.loop.runFor(0.59);  // 0.59 s after the last key
  EXPECT_EQ(rig.spell.checkCalls, 0);
  h.loop.runFor(0.02);
  // One check of the one sentence: the misspelling, then no further one.
  EXPECT_EQ(rig.spell.checkCalls, 2);
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
  const auto& issue = engine().held.issues[0];
  EXPECT_EQ(issue.start, 8);
  EXPECT_EQ(issue.end, 15);
  EXPECT_EQ(issue.source, "spellchecker");
  EXPECT_EQ(issue.suggestions, (std::vector<std::u16string>{u"tomorrow", u"tomorrows", u"morrow"}));

  // The overlay holds the mark, measured over the word, for the editor.
  ASSERT_TRUE(rig.overlay);
  const auto& shown = rig.overlay->items();
  EXPECT_EQ(rig.overlay->targetPID(), engine().attachment.observedPID);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, "spelling:8:tomorow");
  EXPECT_EQ(shown[0].kind, "spelling");
  EXPECT_EQ(shown[0].original, u"tomorow");
  EXPECT_EQ(shown[0].suggestions, issue.suggestions);
  ASSERT_EQ(shown[0].rects.size(), 1u);
  EXPECT_GT(shown[0].rects[0].width, 0);
  EXPECT_TRUE(engine().marks.shown);
  EXPECT_TRUE(rig.overlay->marksOnScreen());

  // On the desktop: one click-through panel with the word's band, pink and not covered, under the
  // word's cells ("tomorow" at columns 8..14 of the text area at 210,150; 8x16 cells).
  Json panels = h.desktop->control(Json{{"op", "state"}})["panels"];
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]["visible"], true);
  EXPECT_EQ(panels[0]["ignoresMouse"], true);
  EXPECT_EQ(panels[0]["items"], Json::array({"spelling:8:tomorow"}));
  ASSERT_EQ(panels[0]["bands"].size(), 1u);
  const Json& band = panels[0]["bands"][0];
  EXPECT_EQ(band["hidden"], false);
  EXPECT_EQ(band["color"], "DB2777");
  const Json& b = band["bounds"];
  EXPECT_NEAR(b.value("x", 0.0) + b.value("width", 0.0) / 2, 210 + 11.5 * 8, 4) << b.dump();
  EXPECT_NEAR(900 - b.value("y", 0.0), 166, 3) << b.dump();
}

TEST_F(LiveCheckEngineTest, TypingBeforeAnIssueShiftsItAndTypingInsideDropsIt) {
  h.desktop->setValue(*field, u"See you tomorow. Fine.");
  enableAndHold();  // a new field is checked at once
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
  ASSERT_TRUE(rig.overlay);
  ASSERT_EQ(rig.overlay->items().size(), 1u);
  double x = rig.overlay->items()[0].rects[0].x;

  edit(u"So, see you tomorow. Fine.");
  ASSERT_EQ(engine().held.issues.size(), 1u);
  EXPECT_EQ(engine().held.issues[0].id, "spelling:8:tomorow");  // the id stays
  EXPECT_EQ(engine().held.issues[0].start, 12);
  EXPECT_EQ(engine().held.issues[0].end, 19);
  h.loop.runFor(0.06);  // the marks follow before the next check
  ASSERT_EQ(rig.overlay->items().size(), 1u);
  EXPECT_GT(rig.overlay->items()[0].rects[0].x, x);
  ASSERT_EQ(rig.overlay->lines().size(), 1u);
  EXPECT_GT(rig.overlay->lines()[0].rect.x, x);  // the band moved with it

  edit(u"So, see you tomorrow. Fine.");
  EXPECT_TRUE(engine().held.issues.empty());
  h.loop.runFor(0.06);
  EXPECT_FALSE(rig.overlay->marksOnScreen());
  EXPECT_TRUE(rig.overlay->lines().empty());
  EXPECT_EQ(h.desktop->control(Json{{"op", "state"}})["panels"][0]["visible"], false);
}

TEST_F(LiveCheckEngineTest, ANormalizationOnlyChangeIsTakenAndMovesTheIssuesAfterIt) {
  h.desktop->setValue(*field, u"Caf\u00E9 notes. See you tomorow.");
  enableAndHold();
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:20:tomorow"});
  ASSERT_TRUE(rig.overlay);
  const double x = rig.overlay->items()[0].rects[0].x;

  // The page stores its text decomposed: the same text to the user, one unit longer.
  edit(u"Cafe\u0301 notes. See you tomorow.");
  EXPECT_EQ(engine().held.text, field->text);
  ASSERT_EQ(engine().held.issues.size(), 1u);
  EXPECT_EQ(engine().held.issues[0].start, 21);
  h.loop.runFor(0.06);
  ASSERT_EQ(rig.overlay->items().size(), 1u);
  EXPECT_DOUBLE_EQ(rig.overlay->items()[0].rects[0].x, x + 8);  // one cell on, under the word
}

TEST_F(LiveCheckEngineTest, AFieldOverTwentyThousandUnitsIsDroppedWithTooLong) {
  std::u16string exact(20000, u'a');
  for (std::size_t i = 1; i < exact.size(); i += 2) exact[i] = u' ';
  h.desktop->setValue(*field, exact);
  enableAndHold();
  EXPECT_EQ(engine().held.text.size(), 20000u);  // exactly the limit is checked
  EXPECT_TRUE(rig.events("diagnostic").empty());

  engine().attachment.observedPID = kTextEdit;
  edit(exact + u"b");
  auto diagnostics = rig.events("diagnostic");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0],
            (Json{{"event", "diagnostic"}, {"code", "LIVE_CHECK_FIELD_TOO_LONG"}, {"bundleID", "com.example.TextEdit"}}));
  EXPECT_FALSE(engine().held.field);
  EXPECT_TRUE(engine().held.text.empty());  // the long value is never taken
}

TEST_F(LiveCheckEngineTest, TheTenthUnreadableReadInARowIsReportedOnce) {
  h.desktop->setValue(*field, u"One two.");
  enableAndHold();
  field->readErrors["AXValue"] = AXErr::CannotComplete;
  for (int i = 0; i < 9; ++i) engine().refreshText();
  EXPECT_TRUE(rig.events("diagnostic").empty());
  engine().refreshText();
  auto diagnostics = rig.events("diagnostic");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0]["code"], "LIVE_CHECK_FIELD_UNREADABLE");
  EXPECT_EQ(diagnostics[0]["reason"], "attached");
  engine().refreshText();
  EXPECT_EQ(rig.events("diagnostic").size(), 1u);
  // A readable read starts the count again.
  field->readErrors.clear();
  engine().refreshText();
  EXPECT_EQ(engine().held.unreadableReads, 0);
  EXPECT_TRUE(engine().held.field);
}

TEST_F(LiveCheckEngineTest, ADiagnosticRepeatsOnlyAfterThreeHundredSeconds) {
  h.send(kOff);
  auto& e = engine();
  auto codes = [&] {
    std::vector<std::string> seen;
    for (auto& d : rig.events("diagnostic")) seen.push_back(d["code"].get<std::string>() + "|" + d.value("reason", "-"));
    return seen;
  };
  e.diagnose("LIVE_CHECK_FIELD_UNSUPPORTED", "selection");
  e.diagnose("LIVE_CHECK_FIELD_UNSUPPORTED", "bounds");  // another reason, its own limit
  e.diagnose("LIVE_CHECK_FIELD_TOO_LONG");
  e.diagnose("LIVE_CHECK_FIELD_TOO_LONG", "");  // an empty reason shares the key of none
  h.loop.runFor(299);
  e.diagnose("LIVE_CHECK_FIELD_UNSUPPORTED", "selection");
  EXPECT_EQ(codes(), (std::vector<std::string>{"LIVE_CHECK_FIELD_UNSUPPORTED|selection",
                                               "LIVE_CHECK_FIELD_UNSUPPORTED|bounds", "LIVE_CHECK_FIELD_TOO_LONG|-"}));
  h.loop.runFor(1);
  e.diagnose("LIVE_CHECK_FIELD_UNSUPPORTED", "selection");
  e.diagnose("LIVE_CHECK_FIELD_TOO_LONG");
  EXPECT_EQ(codes().size(), 5u);
  // Nothing observed: no bundle identifier; the event carries nothing else.
  EXPECT_EQ(rig.events("diagnostic")[0],
            (Json{{"event", "diagnostic"}, {"code", "LIVE_CHECK_FIELD_UNSUPPORTED"}, {"reason", "selection"}}));
}

TEST_F(LiveCheckEngineTest, CachesSurviveStopAndStart) {
  h.desktop->setValue(*field, u"See you tomorow. Fine.");
  enableAndHold();
  ASSERT_EQ(engine().held.issues.size(), 1u);
  int calls = rig.spell.checkCalls;
  h.send(kOff);
  EXPECT_FALSE(engine().held.field);
  EXPECT_EQ(engine().caches.spelling.size(), 2u);
  enableAndHold();
  EXPECT_EQ(rig.spell.checkCalls, calls);  // both sentences came from the cache
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
}

TEST_F(LiveCheckEngineTest, TypingCountsAsIdleTwoSecondsAfterTheLastChangeUnlessTheFieldIsDropped) {
  enableAndHold();
  type(u"Hi there");
  EXPECT_FALSE(engine().pending.typingIdle);
  h.loop.runFor(1.9);
  EXPECT_FALSE(engine().pending.typingIdle);
  h.loop.runFor(0.1);
  EXPECT_TRUE(engine().pending.typingIdle);

  // The user types on, then focuses a button: the field is dropped and the idle work with it.
  edit(u"Hi there you");
  SimApp& app = *h.desktop->app(kTextEdit);
  h.desktop->setFocus(app, h.desktop->newElement(app, "AXButton", app.windows().front()));
  h.loop.runFor(0.5);
  EXPECT_FALSE(engine().held.field);
  h.loop.runFor(3);
  EXPECT_FALSE(engine().pending.typingIdle);
}

TEST_F(LiveCheckEngineTest, AnImmediateRefreshRunsThePendingCheckAtOnce) {
  enableAndHold();
  edit(u"teh cat");
  ASSERT_TRUE(engine().pending.checkWork);
  auto pendingCheck = engine().pending.checkWork;
  h.desktop->setValue(*field, u"teh cat sat");
  engine().refreshText(true);
  EXPECT_TRUE(pendingCheck->isCancelled());
  EXPECT_FALSE(engine().pending.checkWork);
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"spelling:0:teh"});
}

}  // namespace
}  // namespace norv::testing

namespace norv::testing {
namespace {

TEST(LiveCheckEngineLifetime, CallbacksAndScheduledWorkOutlivingTheEngineDoNothing) {
  VirtualClock clock;
  EventLoop loop(clock, true);
  auto desktop = SimDesktop::demo(loop);
  LiveCheckRig rig;
  auto engine = rig.make(loop, desktop->platform());
  engine->handleCommand(Json::parse(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})"));
  ASSERT_TRUE(engine->held.field);
  engine->scheduleCheck();
  engine->scheduleIdleCheck();
  engine->scheduleLayout();
  const std::size_t emittedBefore = rig.emitted.size();  // the first check's readability request
  std::weak_ptr<NorvLiveCheck> weak = engine;
  engine.reset();
  rig.engine.reset();
  ASSERT_TRUE(weak.expired());  // nothing scheduled or installed keeps it alive
  ASSERT_TRUE(rig.overlay);
  auto& overlay = *rig.overlay;
  overlay.onApply("x", u"y");
  overlay.onIgnore("x");
  overlay.onPoll();
  overlay.onAssist("x", "alternatives");
  overlay.onApplyAssist(0);
  overlay.onCardClosed();
  overlay.onCardOpened("x");
  overlay.onTurnOff();
  EXPECT_TRUE(overlay.sentenceRects("x").empty());
  desktop->setValue(*desktop->app(kTextEdit)->focusedText(), u"changed");
  loop.runFor(3);  // ticks, notifications and the pending check find no engine
  EXPECT_EQ(rig.emitted.size(), emittedBefore);
}

}  // namespace
}  // namespace norv::testing
