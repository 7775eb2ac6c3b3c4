// The road of a selection on the demo desktop in virtual time: gestures and hotkeys, the passes, the
// clipboard fallback, and the selection, capture-miss and clear payloads.
#include <gtest/gtest.h>

#include "scenarios/selection_scenario.h"
#include "transfer/in_place_edit.h"

namespace norv {
namespace {

using testing::kCommand;
using testing::kKeyE;
using testing::kOption;
using testing::kShift;
using testing::kTextEdit;
using testing::SelectionScenario;

const Json kNotesWindow = Json{{"appName", "TextEdit"}, {"appPID", kTextEdit}, {"windowTitle", "Notes"}};

TEST(SelectionPayload, OptionDragReportsTextAndContextOnce) {
  SelectionScenario s;
  s.start();
  auto changes = s.desktop().pasteboard.changeCount();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.run(1.0);

  ASSERT_EQ(s.h.outLines().size(), 1u);
  EXPECT_EQ(s.h.outJson()[0], (Json{{"text", "meeting"},
                                    {"position", {{"x", 300}, {"y", 160}}},
                                    {"bundleID", "com.example.TextEdit"},
                                    {"urls", Json::array()},
                                    {"address", ""},
                                    {"trigger", "MOUSE_UP"},
                                    {"isEditable", true},
                                    {"modifiers", {"option"}},
                                    {"window", kNotesWindow}}));
  EXPECT_EQ(s.h.outLines()[0].rfind(R"({"address":"","bundleID":"com.example.TextEdit","isEditable":true,)", 0), 0u);
  // Accessibility found it: no copy was made.
  EXPECT_EQ(s.desktop().pasteboard.changeCount(), changes);
  // The editable field is the target of later edits.
  auto& o = s.observer();
  ASSERT_TRUE(o.payloads.selectionTarget);
  EXPECT_EQ(o.payloads.selectionTarget->pid, kTextEdit);
  EXPECT_EQ(o.payloads.selectionTarget->range, s.rangeOf(u"meeting"));
  EXPECT_TRUE(o.gestures.lastHadSelection);
  EXPECT_EQ(o.appContext.lastWindowInfo, kNotesWindow);
  // The log names the text by size and hash only.
  EXPECT_EQ(s.debug("selected text ===> ").size(), 1u);
  EXPECT_FALSE(s.stderrMentions("meeting"));
}

TEST(SelectionPayload, LinksInTheSelectionAreReported) {
  SelectionScenario s;
  s.start();
  s.optionDrag({300, 180}, s.rangeOf(u"See https://example.com/docs for the agenda."));
  s.run(1.0);
  auto sel = s.selections();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0]["urls"], Json::array({"https://example.com/docs"}));
  EXPECT_EQ(s.h.outLines()[0].find(R"("urls":["https:\/\/example.com\/docs"])") != std::string::npos, true);
}

TEST(SelectionPayload, WithoutOptionNothingIsWrittenNorCopied) {
  SelectionScenario s;
  s.hideSelectionFromAccessibility();
  s.start();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"), /*flags=*/0);
  s.run(1.5);
  EXPECT_TRUE(s.h.outLines().empty());
  EXPECT_TRUE(s.debug("copy issued").empty());
  EXPECT_EQ(s.plainLines("selected is empty"), 0);
  EXPECT_EQ(s.debug("attempt pass=0").size(), 1u);  // the pass still ran
}

TEST(SelectionPayload, EmptyAccessibilityReadFallsBackToTheClipboardAndRestoresIt) {
  SelectionScenario s;
  s.hideSelectionFromAccessibility();
  s.start();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.run(2.0);
  auto sel = s.selections();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0]["text"], "meeting");
  EXPECT_EQ(sel[0]["isEditable"], true);
  EXPECT_EQ(s.debug("copy issued").size(), 1u);
  EXPECT_EQ(s.desktop().pasteboard.plainText(), "earlier clipboard");
}

TEST(SelectionPayload, HotkeyWithNothingSelectedWritesCaptureMissThenEmptyLine) {
  SelectionScenario s(testing::Env{{"NORV_OBSERVER_SHORTCUTS", R"({"explain":"cmd+E"})"}});
  s.start();
  s.desktop().userMove({640, 360});
  s.desktop().userKey(kKeyE, kCommand);
  s.run(1.0);
  ASSERT_EQ(s.h.outLines().size(), 1u);
  EXPECT_EQ(s.h.outLines()[0], R"({"captureMiss":true,"position":{"x":640,"y":360},"trigger":"explain"})");
  EXPECT_EQ(s.plainLines("selected is empty"), 1);
  EXPECT_EQ(s.reports("CLIPBOARD_UNCHANGED").size(), 1u);
}

TEST(SelectionPayload, ProofreadHotkeyCarriesTheSelectionsHtml) {
  SelectionScenario s(testing::Env{{"NORV_OBSERVER_SHORTCUTS", R"({"proofread":"cmd+shift+E"})"}});
  s.start();
  s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
  s.desktop().userMove({640, 360});
  s.desktop().userKey(kKeyE, kCommand | kShift);
  s.run(2.0);
  auto sel = s.selections();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0]["trigger"], "proofread");
  EXPECT_EQ(sel[0]["text"], "meeting");
  EXPECT_NE(sel[0].value("html", "").find("<span>meeting</span>"), std::string::npos);
  EXPECT_EQ(sel[0]["modifiers"], Json::array({"command", "shift"}));
  EXPECT_EQ(s.desktop().pasteboard.plainText(), "earlier clipboard");
}

TEST(SelectionPayload, MovingAwayClearsTheShownSelection) {
  SelectionScenario s;
  s.start();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.run(1.0);
  s.desktop().userMove({310, 170});  // near: stays
  s.run(0.1);
  EXPECT_TRUE(s.clears().empty());
  s.desktop().userMove({800, 600});
  s.run(0.1);
  ASSERT_EQ(s.clears().size(), 1u);
  EXPECT_EQ(s.h.outLines().back(),
            R"({"clearConfidence":"high","clearReason":"movement","modifiers":["option"],"position":{"x":300,"y":160},"text":"","trigger":"MOUSE_UP"})");
  EXPECT_FALSE(s.observer().gestures.lastHadSelection);
  EXPECT_EQ(s.observer().retrieval.selectionTrigger, "MOUSE_UP");
}

// A second Option-drag finds nothing while the first selection is shown: the check 0.15 s after the
// last pass clears it only when the selection stays gone and the release is near the anchor.
TEST(SelectionPayload, ConfirmedClearAfterAnEmptyRetrieval) {
  struct Case {
    const char* name;
    Point release;
    bool reappears;
    const char* expect;  // clear reason, or the debug line of the skip
  };
  const Case cases[] = {
      {"near and still gone", {306, 169}, false, "fallback-confirmed"},
      {"11 points away", {311, 160}, false, "fallback clear skipped: context gate failed"},
      {"selection back before the check", {306, 169}, true, "fallback clear skipped: selection recovered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s;
    s.start();
    s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
    s.run(0.5);
    ASSERT_EQ(s.selections().size(), 1u);
    s.desktop().userSelect(kTextEdit, {0, 0});
    s.desktop().userDrag({220, 160}, c.release, 0.3, kOption);
    // Release at 0.3 s, passes at 0.33 s, the empty copy waits 0.5 s, the check runs 0.15 s later.
    if (c.reappears) s.desktop().at(0.9, [&] { s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting")); });
    s.run(1.5);
    auto clears = s.clears();
    if (std::string(c.expect) == "fallback-confirmed") {
      ASSERT_EQ(clears.size(), 1u);
      EXPECT_EQ(clears[0]["clearReason"], "fallback-confirmed");
      EXPECT_EQ(clears[0]["clearConfidence"], "medium");
      EXPECT_FALSE(s.observer().gestures.lastHadSelection);
    } else {
      EXPECT_TRUE(clears.empty());
      EXPECT_EQ(s.debug(c.expect).size(), 1u);
      EXPECT_TRUE(s.observer().gestures.lastHadSelection);
    }
    EXPECT_EQ(s.plainLines("selected is empty"), 0);
  }
}

// The gate on its own: each condition alone keeps the shown selection.
TEST(SelectionPayload, ConfirmedClearGate) {
  struct Case {
    const char* name;
    double age;
    Point release;  // anchor at (300, 160)
    const char* trigger;
    std::int32_t pid;
    bool clears;
    const char* shownFor = nullptr;  // trigger of the shown selection when it differs
  };
  const Case cases[] = {
      {"1.5 s, 6 right and 9 below", 1.5, {306, 169}, "MOUSE_UP", kTextEdit, true},
      {"exactly 2 s and 10 points", 2.0, {290, 170}, "MOUSE_UP", kTextEdit, true},
      {"11 points across", 1.5, {311, 160}, "MOUSE_UP", kTextEdit, false},
      {"11 points down", 1.5, {300, 171}, "MOUSE_UP", kTextEdit, false},
      {"2.1 s old", 2.1, {306, 169}, "MOUSE_UP", kTextEdit, false},
      {"shown in the future", -0.5, {306, 169}, "MOUSE_UP", kTextEdit, false},
      {"another process", 1.5, {306, 169}, "MOUSE_UP", 502, false},
      {"action trigger", 1.5, {306, 169}, " Fix_It ", kTextEdit, false},
      {"shown just now, 10 right and 10 above", 0, {310, 150}, "MOUSE_UP", kTextEdit, true},
      {"10.5 points across", 1.5, {289.5, 160}, "MOUSE_UP", kTextEdit, false},
      {"10.5 points up", 1.5, {300, 149.5}, "MOUSE_UP", kTextEdit, false},
      {"2 s and a millisecond", 2.001, {306, 169}, "MOUSE_UP", kTextEdit, false},
      {"shown for another trigger", 1.5, {306, 169}, "MOUSE_UP", kTextEdit, false, "translate"},
      {"same named trigger", 1.5, {306, 169}, "translate", kTextEdit, true},
      {"explain", 1.5, {306, 169}, "explain", kTextEdit, false},
      {" Prompts ", 1.5, {306, 169}, " Prompts ", kTextEdit, false},
      {"fix_it", 1.5, {306, 169}, "fix_it", kTextEdit, false},
      {"FIX-IT", 1.5, {306, 169}, "FIX-IT", kTextEdit, false},
      {"not an action: fixit", 1.5, {306, 169}, "fixit", kTextEdit, true},
      {"not an action: explain it", 1.5, {306, 169}, "explain it", kTextEdit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s;
    s.start();
    auto& o = s.observer();
    o.gestures.lastHadSelection = true;
    o.gestures.selectionAnchor = Point{300, 160};
    o.gestures.selectionTimestamp = s.h.loop.now() - c.age;
    o.payloads.lastEmittedTrigger = c.shownFor ? c.shownFor : c.trigger;
    o.retrieval.selectionTrigger = c.trigger;
    o.payloads.lastEmittedPID = kTextEdit;
    o.appContext.selectionAppPID = c.pid;
    o.gestures.mouseUpPosition = c.release;
    EXPECT_EQ(o.shouldEmitConfirmedFallbackClear(), c.clears);
  }
  SelectionScenario s;
  s.start();
  s.observer().retrieval.selectionTrigger = "explain";
  s.observer().payloads.lastEmittedTrigger = "MOUSE_UP";
  EXPECT_FALSE(s.observer().shouldEmitConfirmedFallbackClear());  // nothing shown
}

TEST(SelectionPayload, IdenticalLinesAreWrittenOncePerRetrieval) {
  SelectionScenario s;
  s.start();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.run(1.0);
  s.observer().emit("meeting", true, std::nullopt);  // same line, same retrieval
  EXPECT_EQ(s.selections().size(), 1u);
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));  // a new retrieval writes it again
  s.run(1.0);
  EXPECT_EQ(s.selections().size(), 2u);
}

TEST(SelectionPayload, IdenticalClearsAreWrittenOncePerRetrieval) {
  // Pastes into a known application with no selection shown: a clear each time, written once.
  SelectionScenario s;
  s.start();
  s.h.send(R"({"text":"one","appPID":501})");
  s.run(2.0);
  s.h.send(R"({"text":"two","appPID":501})");
  s.run(2.0);
  ASSERT_EQ(s.clears().size(), 1u);
  EXPECT_EQ(s.clears()[0], (Json{{"text", ""},
                                 {"position", {{"x", 400}, {"y", 300}}},
                                 {"trigger", "MOUSE_UP"},
                                 {"clearReason", "paste"},
                                 {"clearConfidence", "high"}}));
  // After a new retrieval the same clear is written again.
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.run(1.0);
  s.h.send(R"({"text":"three","appPID":501})");
  s.run(2.0);
  EXPECT_EQ(s.clears().size(), 2u);
  EXPECT_FALSE(s.observer().gestures.lastHadSelection);
}

TEST(SelectionPayload, BlankTextIsNotShownAndKeepsAPendingCheck) {
  SelectionScenario s;
  s.start();
  s.observer().scheduleConfirmedFallbackClear();
  auto pending = s.observer().payloads.pendingFallbackClearWork;
  s.observer().emit("\u00A0\u200B\uFEFF \n", true, std::nullopt);
  EXPECT_EQ(s.plainLines("selected is empty"), 1);
  EXPECT_TRUE(s.h.outLines().empty());
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->isCancelled());
}

// Passes "0.05,0.3": the first pass that reports cancels the other; a pass that finds nothing before
// the last makes no copy.
TEST(SelectionPayload, PassesRunAtTheirDelaysUntilOneReports) {
  struct Case {
    const char* name;
    double selectAfterRelease;  // < 0: selected by the drag itself
    std::vector<std::string> attempts;
  };
  const Case cases[] = {
      {"readable at once", -1, {"attempt pass=0 delay=0.05 pid=501"}},
      {"readable late", 0.2, {"attempt pass=0 delay=0.05 pid=501", "attempt pass=1 delay=0.3 pid=501"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s(testing::Env{{"NORV_OBSERVER_PASSES", "0.05,0.3"}});
    s.start();
    auto changes = s.desktop().pasteboard.changeCount();
    s.optionDrag({300, 160}, c.selectAfterRelease < 0 ? std::optional<AXRange>(s.rangeOf(u"meeting")) : std::nullopt);
    if (c.selectAfterRelease >= 0)
      s.desktop().at(0.3 + c.selectAfterRelease, [&] { s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting")); });
    s.run(1.5);
    EXPECT_EQ(s.debug("attempt pass="), c.attempts);
    EXPECT_EQ(s.selections().size(), 1u);
    EXPECT_TRUE(s.observer().retrieval.retrievalTimers.empty());
    EXPECT_EQ(s.desktop().pasteboard.changeCount(), changes);
  }
}

// A new gesture voids the passes of the one before.
TEST(SelectionPayload, ASecondGestureVoidsTheFirstRetrieval) {
  SelectionScenario s(testing::Env{{"NORV_OBSERVER_PASSES", "0.2"}});
  s.start();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.desktop().at(0.38, [&] { s.desktop().userClick({320, 160}, 2, kOption, s.rangeOf(u"Tuesday")); });
  s.run(2.0);
  auto sel = s.selections();
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0]["text"], "Tuesday");
  EXPECT_EQ(s.debug("attempt pass=").size(), 1u);
}

}  // namespace
}  // namespace norv
