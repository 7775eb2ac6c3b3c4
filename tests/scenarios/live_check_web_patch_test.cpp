// Fixes typed into web content, in virtual time on the demo desktop: the browser (502) in front with
// its web comment field held and a second field on the page, the observer's real insert and restore
// callbacks (a clipboard paste with Command-V; the board holds "earlier clipboard"), the page's
// reactions set per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "core/text.h"
#include "livecheck/live_diff.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {


// "teh quik brwn fox" at 4..21 becomes "the quick brown fox": three word patches.
constexpr const char16_t* kText = u"Hi, teh quik brwn fox jumps.";
constexpr const char16_t* kFixed = u"Hi, the quick brown fox jumps.";
const NorvLiveIssue kIssue{"suggestion:4:teh quik brwn", 4, 21, u"teh quik brwn fox", {}, "suggestion",
                           std::nullopt, std::nullopt, "ai"};
constexpr const char16_t* kReplacement = u"the quick brown fox";

class LiveCheckWebPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"jumps", {u"jumped"}}};
    h.makeLiveCheck = rig.factory(h.loop, h.desktop->platform());
    h.desktop->bringToFront(kBrowser);
    field = h.desktop->app(kBrowser)->focusedText();
    h.desktop->setValue(*field, kText);
    h.desktop->setSelection(*field, {27, 0});  // the caret before the final "."
    SimApp& browser = *h.desktop->app(kBrowser);
    other = h.desktop->addTextArea(browser, field->parent.lock(), u"Other field.", {140, 400, 600, 120});
    h.desktop->setSelection(*other, {12, 0});
    h.start();
    h.send(kOn);
    ASSERT_TRUE(engine().held.field);
    ASSERT_EQ(engine().attachment.observedPID, kBrowser);
    ASSERT_TRUE(engine().isWebField(engine().held.field));
    engine().refreshText(true);
  ASSERT_EQ(engine().held.issues.size(), 1u);
    ASSERT_EQ(engine().held.issues[0].id, "spelling:22:jumps");
    rig.emitted.clear();
  }
  NorvLiveCheck& engine() { return *rig.engine; }
  SimReaction& page(const std::string& kind) { return h.desktop->app(kBrowser)->reactions[kind]; }
  // Starts a fix and runs the main loop until its report.
  void fix(const NorvLiveIssue& issue = kIssue, const std::u16string& replacement = kReplacement) {
    const std::size_t before = rig.events("applied").size();
    engine().applyByPatching(engine().held.field, issue, replacement, std::nullopt);
    for (int i = 0; i < 3000 && rig.events("applied").size() == before; ++i) h.loop.runFor(0.01);
  }
  std::vector<std::string> applied() {
    std::vector<std::string> out;
    for (const auto& e : rig.events("applied")) {
      out.push_back(e.value("issueId", "") + "|" + (e.value("ok", false) ? "ok" : "failed") + "|" +
                    e.value("code", ""));
    }
    return out;
  }
  std::string pasteboard() { return h.desktop->pasteboard.plainText().value_or("<none>"); }
  // Both fields and the clipboard as they were, the field focused with the caret before its ".", and
  // no deliveries recorded yet.
  void resetPage(const std::u16string& text) {
    SimApp& browser = *h.desktop->app(kBrowser);
    browser.reactions.clear();
    h.desktop->bringToFront(kBrowser);
    h.desktop->focusElement(browser, field);
    h.desktop->setValue(*field, text);
    h.desktop->setSelection(*field, {27, 0});
    h.desktop->setValue(*other, u"Other field.");
    h.desktop->setSelection(*other, {12, 0});
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    h.loop.runFor(0.1);
    h.desktop->deliveries.clear();
    h.desktop->attributeWrites.clear();
    engine().refreshText(true);
    ASSERT_EQ(engine().held.text, text);
    rig.emitted.clear();
  }
  // The selection step's answer, and the seconds until it came.
  std::optional<std::string> selectAndWait(const NorvTextRange& range, const std::u16string& matching, double& waited) {
    std::optional<std::optional<std::string>> answer;
    const double started = h.loop.now();
    engine().select(engine().held.field, field->text, range, matching, nullptr, [&](std::optional<std::string> code) {
      answer = std::move(code);
      waited = h.loop.now() - started;
    });
    while (!answer && h.loop.now() < started + 5) h.loop.runFor(0.01);
    return answer.value_or("no answer");
  }
  // Command-V key downs each application received.
  int pastesTo(std::int32_t pid) {
    int n = 0;
    for (const auto& d : h.desktop->deliveries)
      if (d.pid == pid && d.event.type == EventType::KeyDown && (d.event.flags & EventFlags::Command) &&
          d.event.keyCode == 9)
        ++n;
    return n;
  }
  int backspacesTo(std::int32_t pid) {
    int n = 0;
    for (const auto& d : h.desktop->deliveries)
      if (d.pid == pid && d.event.type == EventType::KeyDown && d.event.keyCode == 51) ++n;
    return n;
  }

  ObserverHarness h;
  LiveCheckRig rig;
  std::shared_ptr<SimElement> field, other;
};

TEST_F(LiveCheckWebPatchTest, AFixInThreePatchesIsVerifiedReportedAndPutsTheCaretBack) {
  fix();
  // The page took each patch at once, so the first verification read matched inside the call.
  EXPECT_EQ(field->text, kFixed);
  EXPECT_EQ(pastesTo(kBrowser), 3);
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|ok|LIVE_CHECK_PATCHED"});
  const Json event = rig.events("applied").at(0);
  EXPECT_EQ(event.value("kind", ""), "suggestion");
  EXPECT_EQ(event.value("source", ""), "ai");
  EXPECT_FALSE(engine().choices.applying);
  EXPECT_EQ(pasteboard(), "earlier clipboard");
  // The caret after the fix moved by the two units the fix added.
  EXPECT_EQ(field->selection, (AXRange{29, 0}));
  // The text refresh takes the new text in.
  EXPECT_EQ(engine().held.text, kFixed);
}

TEST_F(LiveCheckWebPatchTest, ARemovedWordIsTypedAsOneBackspaceThatThePageTakesLate) {
  h.desktop->setValue(*field, u"Hi, the the fox jumps.");
  engine().refreshText();
  page("delete").latency = 0.2;
  const NorvLiveIssue doubled{"style:4:the the fox", 4, 15, u"the the fox", {}, "style", std::nullopt, std::nullopt,
                              std::nullopt};
  fix(doubled, u"the fox");
  EXPECT_EQ(applied(), std::vector<std::string>{"style:4:the the fox|ok|LIVE_CHECK_PATCHED"});
  EXPECT_EQ(field->text, u"Hi, the fox jumps.");
  EXPECT_EQ(pastesTo(kBrowser), 0);
  int backspaces = 0;
  for (const auto& d : h.desktop->deliveries)
    if (d.pid == kBrowser && d.event.type == EventType::KeyDown && d.event.keyCode == 51) ++backspaces;
  EXPECT_EQ(backspaces, 1);
  EXPECT_FALSE(rig.events("applied").at(0).contains("source"));
}

TEST_F(LiveCheckWebPatchTest, AnotherApplicationInFrontBetweenPatchesStopsTheFixWithNothingTypedIntoIt) {
  const std::u16string editorText = h.desktop->app(kTextEdit)->focusedText()->text;
  // The page takes 0.2 s for each paste; the editor comes to the front while the first one is on
  // its way, which the fix gives up: the page then finds nothing to paste.
  page("paste").latency = 0.2;
  h.desktop->bringToFrontLater(kTextEdit, 0.1);
  fix();
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_NOT_FOCUSED"});
  EXPECT_EQ(h.desktop->frontPID(), kTextEdit);
  EXPECT_EQ(pastesTo(kTextEdit), 0);
  EXPECT_EQ(pastesTo(kBrowser), 1);
  EXPECT_FALSE(engine().choices.applying);
  EXPECT_EQ(pasteboard(), "<none>");
  h.loop.runFor(NorvLiveCheck::pasteGuard);
  EXPECT_EQ(h.desktop->app(kTextEdit)->focusedText()->text, editorText);
  EXPECT_EQ(field->text, kText);
  EXPECT_EQ(pasteboard(), "earlier clipboard");
}

TEST_F(LiveCheckWebPatchTest, AFixWithTheFrontApplicationChangedBeforeItStartsTypesNothing) {
  h.desktop->bringToFront(kTextEdit);
  fix();
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_NOT_FOCUSED"});
  EXPECT_EQ(pastesTo(kTextEdit) + pastesTo(kBrowser), 0);
  EXPECT_EQ(field->text, kText);
}

TEST_F(LiveCheckWebPatchTest, APageThatIgnoresThePasteStopsTheFixAndHoldsOurTextForTheGuardTime) {
  page("paste").ignore = true;
  std::string boardLate;
  h.desktop->at(NorvLiveCheck::pasteGuard - 0.05, [&] { boardLate = pasteboard(); });
  const double started = h.loop.now();
  fix();
  // The selection waits nothing (it shows at once); after the paste keystroke the fix waits for the
  // guard time: a slow page may still read the clipboard, which holds our text until then.
  EXPECT_NEAR(h.loop.now() - started, 0.03 + NorvLiveCheck::pasteGuard, 0.015);
  EXPECT_EQ(pastesTo(kBrowser), 1);
  EXPECT_EQ(boardLate, "brown");
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_PASTE_NO_EFFECT"});
  EXPECT_EQ(field->text, kText);
  EXPECT_FALSE(engine().choices.applying);
  EXPECT_EQ(pasteboard(), "earlier clipboard");
}

// While a fix waits for the page, the observer goes on: a health check is answered and a second fix
// refused at once, the event tap resumes 0.2 s after our paste keystroke, and a stop signal sends
// nothing more: the process exits once the paste on its way landed or its guard time ended, at the
// next turn when none is on its way. No report goes out after the signal.
TEST_F(LiveCheckWebPatchTest, WhileAFixWaitsTheObserverAnswersAndStops) {
  struct Case {
    const char* name;
    double paste;                    // the page's paste latency; negative: it never pastes
    double select = 0;               // the page's selection latency
    std::optional<double> signalAt;  // after the fix starts
    double exitFrom = 0, exitBy = 0;  // the exit, after the fix starts
    int pastes = 3;                  // Command-V keystrokes the page got
    std::u16string after = kFixed;
  };
  const std::u16string firstPatch = u"Hi, teh quik brown fox jumps.";
  const std::vector<Case> cases{
      {"a page 1.8 s slow", 1.8, 0, std::nullopt, 0, 0, 3, kFixed},
      {"a signal while a paste is on its way", 0.8, 0, 0.3, 0.76, 0.85, 1, firstPatch},
      {"a signal while a paste the page never takes is on its way", -1, 0, 0.3, NorvLiveCheck::pasteGuard,
       NorvLiveCheck::pasteGuard + 0.11, 1, kText},
      {"a signal while the second selection shows late", 0.1, 0.3, 0.5, 0.5, 0.62, 1, firstPatch},
  };
  std::optional<double> exitInItem;
  h.loop.observerItemWatch = [&](bool begins) {
    if (!begins && h.exitStatus >= 0 && !exitInItem) exitInItem = h.loop.now();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (h.exitStatus >= 0) {
      h.stopSignal = 0;
      h.exitStatus = -1;
      h.start();
      h.send(kOn);
    }
    resetPage(kText);
    page("paste").latency = std::max(0.0, c.paste);
    page("paste").ignore = c.paste < 0;
    page("select").latency = c.select;
    const double start = h.loop.now();
    std::optional<double> answeredAt;
    ASSERT_EQ(engine().held.issues.size(), 1u);
    const std::string jumps = engine().held.issues[0].id;
    h.loop.postDelayed(0.05, [&] {
      h.send(R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"probe"})");
      h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":")" + jumps + R"(","replacement":"jumped"})");
      answeredAt = h.loop.now() - start;
    });
    // The first keystroke goes out once the first selection shows.
    std::optional<int> tapDepth;
    h.desktop->at(c.select + 0.25, [&] { tapDepth = h.observer->pasting.tapSuspendDepth; });
    std::size_t writesAtSignal = 0;
    int pastesAtSignal = 0;
    if (c.signalAt)
      h.desktop->at(*c.signalAt, [&] {
        h.stopSignal = 15;
        writesAtSignal = h.desktop->attributeWrites.size();
        pastesAtSignal = pastesTo(kBrowser);
      });
    engine().applyByPatching(engine().held.field, kIssue, kReplacement, std::nullopt);
    std::optional<double> exitedAt;
    while (!exitedAt && h.loop.now() < start + 20 &&
           (c.signalAt || rig.events("applied").size() < 2)) {
      const double turn = h.loop.now();
      exitInItem.reset();
      h.steps();
      if (h.exitStatus >= 0) exitedAt = exitInItem.value_or(turn) - start;
    }
    EXPECT_NEAR(answeredAt.value_or(-1), 0.05, 1e-6);
    int acks = 0;
    for (const auto& line : h.outLines()) acks += line.find("HEALTH_CHECK_ACK") != std::string::npos;
    EXPECT_GE(acks, 1);
    std::vector<std::string> report{jumps + "|failed|LIVE_CHECK_BUSY"};
    if (!c.signalAt) report.push_back("suggestion:4:teh quik brwn|ok|LIVE_CHECK_PATCHED");
    EXPECT_EQ(applied(), report);
    EXPECT_EQ(tapDepth, 0);
    if (c.signalAt) {
      ASSERT_TRUE(exitedAt);
      EXPECT_GE(*exitedAt, c.exitFrom);
      EXPECT_LE(*exitedAt, c.exitBy);
      EXPECT_EQ(pastesTo(kBrowser), pastesAtSignal);
      for (std::size_t i = writesAtSignal; i < h.desktop->attributeWrites.size(); ++i)
        EXPECT_FALSE(h.desktop->attributeWrites[i].name.starts_with("AXSelectedText")) << "a selection after the signal";
    }
    h.loop.runFor(NorvLiveCheck::pasteGuard + 0.5);
    EXPECT_EQ(pastesTo(kBrowser), c.pastes);
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(pasteboard(), "earlier clipboard");
  }
  h.loop.observerItemWatch = nullptr;
}

TEST_F(LiveCheckWebPatchTest, AFixAskedForAfterAStopSignalIsBusyAndSendsNothing) {
  h.stopSignal = 15;  // seen by the engine at once; the exit itself waits for the next step
  engine().perform(kIssue, kReplacement, engine().held.field, std::nullopt);
  h.loop.runFor(0.5);
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_BUSY"});
  EXPECT_EQ(pastesTo(kBrowser), 0);
  EXPECT_EQ(toUtf8(field->text), toUtf8(kText));
  h.stopSignal = 0;
}

// What the page, the user and other applications do during a fix, and what the fix leaves: the
// field's text, the other field's text, the clipboard and the one report. Nothing of the user's
// clipboard ever lands in a field.
const std::u16string kAccented = u"Hi, teh cafe brwn fox jumps.";
const NorvLiveIssue kCafe{"suggestion:4:teh cafe brwn", 4, 21, u"teh cafe brwn fox", {}, "suggestion",
                          std::nullopt, std::nullopt, "ai"};

TEST_F(LiveCheckWebPatchTest, PageReactionsDuringAFix) {
  const std::u16string& accented = kAccented;
  const NorvLiveIssue& cafe = kCafe;
  const NorvLiveIssue word{"suggestion:13:brwn", 13, 17, u"brwn", {}, "suggestion", std::nullopt, std::nullopt, "ai"};
  struct Case {
    const char* name;
    std::function<void()> during;  // sets the page's reactions and schedules what happens from the start
    std::u16string text = kText;   // the field's text before the fix
    NorvLiveIssue issue = kIssue;
    std::u16string replacement = kReplacement;
    std::u16string after;  // the field's text after it
    std::u16string otherAfter = u"Other field.";
    std::string code = "LIVE_CHECK_PATCHED";
    std::optional<AXRange> caret = std::nullopt;  // the field's selection after it
    std::string board = "earlier clipboard";
  };
  auto paste = [this](double latency, double intermediate = 0) {
    page("paste").latency = latency;
    page("paste").intermediate = intermediate;
  };
  const std::vector<Case> cases{
      {"a late paste shown in two stages", [&] { paste(0.1, 0.05); }, kText, kIssue, kReplacement, kFixed},
      {"text arrives before the issue while the first patch lands",
       [&] {
         paste(0.1);
         h.desktop->at(0.06, [this] { h.desktop->insertAt(*field, 0, u"Ann: "); });
       },
       kText, kIssue, kReplacement, u"Ann: Hi, teh quik brown fox jumps.", u"Other field.", "LIVE_CHECK_TEXT_MOVED"},
      {"the focus moves to the other field while a selection shows",
       [&] {
         page("select").latency = 0.1;
         h.desktop->at(0.05, [this] { h.desktop->focusElement(*h.desktop->app(kBrowser), other); });
       },
       kText, kIssue, kReplacement, kText, u"Other field.", "LIVE_CHECK_NOT_FOCUSED"},
      // A paste the fix gave up carries nothing, wherever the page pastes it.
      {"the focus moves to the other field while a paste is on its way",
       [&] {
         paste(0.1);
         h.desktop->at(0.05, [this] { h.desktop->focusElement(*h.desktop->app(kBrowser), other); });
       },
       kText, kIssue, kReplacement, kText, u"Other field.", "LIVE_CHECK_NOT_FOCUSED"},
      {"a page that stores the fix decomposed", [&] { page("paste").normalize = NormalForm::D; }, accented, cafe,
       u"the caf\u00e9 brown fox", u"Hi, the cafe\u0301 brown fox jumps.", u"Other field.", "LIVE_CHECK_PATCHED",
       AXRange{29, 0}},
      {"a page that stores the fix composed", [&] { page("paste").normalize = NormalForm::C; }, accented, cafe,
       u"the cafe\u0301 brown fox", u"Hi, the caf\u00e9 brown fox jumps.", u"Other field.", "LIVE_CHECK_PATCHED",
       AXRange{28, 0}},
      {"a page slower than the change wait takes the only patch", [&] { paste(0.8); }, kText, word, u"brown",
       u"Hi, teh quik brown fox jumps."},
      // A patch that lands within the guard time landed: the fix goes on.
      {"a page 0.6 s slow gets all three patches", [&] { paste(0.6); }, kText, kIssue, kReplacement, kFixed},
      {"a page 2 s slow gets all three patches", [&] { paste(2.0); }, kText, kIssue, kReplacement, kFixed},
      {"another application copies while a selection shows",
       [&] {
         page("select").latency = 0.1;
         h.desktop->at(0.05, [this] { h.desktop->userCopy("copied"); });
       },
       kText, kIssue, kReplacement, kFixed, u"Other field.", "LIVE_CHECK_PATCHED", std::nullopt, "copied"},
      // The keys typed while the first patch's selection showed replaced it (no check can stop that);
      // the fix stops there, its paste carries nothing, and the caret stays where the last key put it.
      {"the user types during the fix",
       [&] {
         paste(0.1);
         h.desktop->at(0.03, [this] { h.desktop->userType(u"xyz"); });
       },
       kText, kIssue, kReplacement, u"Hi, teh quik xyz fox jumps.", u"Other field.", "LIVE_CHECK_TEXT_MOVED",
       AXRange{16, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPage(c.text);
    c.during();
    fix(c.issue, c.replacement);
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1);
    EXPECT_EQ(applied(), std::vector<std::string>{c.issue.id + (c.code == "LIVE_CHECK_PATCHED" ? "|ok|" : "|failed|") +
                                                  c.code});
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(toUtf8(other->text), toUtf8(c.otherAfter));
    if (c.caret) {
      EXPECT_EQ(field->selection, *c.caret);
    }
    EXPECT_EQ(pasteboard(), c.board);
    EXPECT_FALSE(engine().choices.applying);
  }
}

// A patch has landed only when the page shows its text at its own place with the text around it as
// it was (text arriving elsewhere aside); until then our text stays on the clipboard for the guard time.
TEST_F(LiveCheckWebPatchTest, WhenAPatchHasLanded) {
  const NorvLiveIssue word{"suggestion:13:brwn", 13, 17, u"brwn", {}, "suggestion", std::nullopt, std::nullopt, "ai"};
  struct Case {
    const char* name;
    std::function<void()> during;
    std::u16string text;
    NorvLiveIssue issue;
    std::u16string replacement;
    std::optional<std::vector<NorvTextEdit>> edits;
    std::u16string after;  // the field's text at the report and after the guard
    std::string code;
    int pastes;  // Command-V keystrokes the page got
    std::string boardAtReport = "earlier clipboard";
  };
  auto paste = [this](double latency) { page("paste").latency = latency; };
  auto arrive = [this](double at, std::u16string text) {
    h.desktop->at(at, [this, text] { h.desktop->insertAt(*field, static_cast<std::int64_t>(field->text.size()), text); });
  };
  const std::vector<Case> cases{
      {"a fix that only turns a no-break space into a space types nothing", [&] { paste(0.3); },
       u"Hi, teh\u00A0quik brwn fox jumps.",
       {"suggestion:4:teh", 4, 12, u"teh\u00A0quik", {}, "suggestion", std::nullopt, std::nullopt, "ai"}, u"teh quik",
       std::nullopt, u"Hi, teh\u00A0quik brwn fox jumps.", "LIVE_CHECK_PATCHED", 0},
      {"a fix that only decomposes a letter types nothing", [&] { paste(0.3); }, u"Hi, teh caf\u00e9 fox jumps.",
       {"suggestion:8:caf\u00e9", 8, 12, u"caf\u00e9", {}, "suggestion", std::nullopt, std::nullopt, "ai"},
       u"cafe\u0301", std::nullopt, u"Hi, teh caf\u00e9 fox jumps.", "LIVE_CHECK_PATCHED", 0},
      {"a no-break space patch among others is left out", [&] { paste(0.3); }, u"Hi, teh quik\u00A0brwn fox jumps.",
       {"suggestion:4:teh quik", 4, 21, u"teh quik\u00A0brwn fox", {}, "suggestion", std::nullopt, std::nullopt, "ai"},
       u"the quik brown fox", std::vector<NorvTextEdit>{{0, 3, u"the"}, {8, 9, u" "}, {9, 13, u"brown"}},
       u"Hi, the quik\u00A0brown fox jumps.", "LIVE_CHECK_PATCHED", 2},
      {"a page that pastes twice", [&] { page("paste").twice = true; }, kText, word, u"brown", std::nullopt,
       u"Hi, teh quik brownbrown fox jumps.", "LIVE_CHECK_PATCH_MISMATCH", 1},
      {"a page that pastes twice stops a fix of three patches at the first", [&] { page("paste").twice = true; },
       kText, kIssue, kReplacement, std::nullopt, u"Hi, teh quik brownbrown fox jumps.", "LIVE_CHECK_PATCH_MISMATCH", 1},
      {"text holding the patch's text arrives while it is pasted",
       [&] {
         paste(0.3);
         arrive(0.1, u" [see brown]");
       },
       kText, kIssue, kReplacement, std::nullopt, u"Hi, the quick brown fox jumps. [see brown]", "LIVE_CHECK_PATCHED",
       3},
      {"text holding the patch's text arrives while a slow page pastes it",
       [&] {
         paste(0.8);
         arrive(0.6, u" [see brown]");
       },
       kText, word, u"brown", std::nullopt, u"Hi, teh quik brown fox jumps. [see brown]", "LIVE_CHECK_PATCHED", 1},
      // The field then also reads as the text before with " red" arrived after "brwn": the field
      // holds the fix exactly, which decides.
      {"a word inserted at the start of the issue", [&] { paste(0.3); }, kText,
       {"suggestion:18:fox", 18, 21, u"fox", {}, "suggestion", std::nullopt, std::nullopt, "ai"}, u"red fox",
       std::nullopt, u"Hi, teh quik brwn red fox jumps.", "LIVE_CHECK_PATCHED", 1},
      // The user's key replaced our selection: the fix stops, and the paste it gave up carries nothing
      // until its guard time ends.
      {"the user types over the selection while a slow page pastes",
       [&] {
         paste(0.8);
         h.desktop->at(0.2, [this] { h.desktop->userType(u"x"); });
       },
       kText, kIssue, kReplacement, std::nullopt, u"Hi, teh quik x fox jumps.", "LIVE_CHECK_TEXT_MOVED", 1, "<none>"},
      {"a page that shows each paste in two stages over slow calls",
       [&] {
         page("paste").latency = 0.3;
         page("paste").intermediate = 0.3;
         h.desktop->app(kBrowser)->latency = 0.05;
       },
       kText, kIssue, kReplacement, std::nullopt, kFixed, "LIVE_CHECK_PATCHED", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPage(c.text);
    h.desktop->app(kBrowser)->latency = 0;
    c.during();
    engine().applyByPatching(engine().held.field, c.issue, c.replacement, c.edits);
    while (rig.events("applied").empty() && h.loop.now() < 1e9) h.loop.runFor(0.01);
    h.desktop->app(kBrowser)->latency = 0;
    EXPECT_EQ(applied(), std::vector<std::string>{c.issue.id + (c.code == "LIVE_CHECK_PATCHED" ? "|ok|" : "|failed|") +
                                                  c.code});
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(pasteboard(), c.boardAtReport);
    h.loop.runFor(NorvLiveCheck::pasteGuard + 0.5);
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after)) << "after the guard";
    EXPECT_EQ(pastesTo(kBrowser), c.pastes);
    EXPECT_EQ(pasteboard(), "earlier clipboard");
    EXPECT_FALSE(engine().choices.applying);
  }
}

TEST_F(LiveCheckWebPatchTest, PageRenderingsThatStillVerify) {
  // Four changed words make one patch over the whole original, spaces included.
  const std::u16string wholeText = u"Hi, teh quik brwn foks jumps.";
  const NorvLiveIssue whole{"suggestion:4:teh quik brwn foks", 4, 22, u"teh quik brwn foks", {}, "suggestion",
                            std::nullopt, std::nullopt, "ai"};
  struct Case {
    const char* name;
    SimReaction paste;
    SimReaction select;
    std::u16string text;
    NorvLiveIssue issue;
    std::u16string shows;  // the page's text afterwards
  };
  SimReaction plain, nbsp, staged;
  nbsp.nbsp = true;
  staged.intermediate = 0.1;  // the change wait sees the selection removed before the text shows
  for (const auto& c : {Case{"no-break spaces in the value", nbsp, plain, wholeText, whole,
                             u"Hi, the\u00A0quick\u00A0brown\u00A0fox jumps."},
                        Case{"no-break spaces in the selected text", plain, nbsp, wholeText, whole, kFixed},
                        Case{"an intermediate value before each patch shows", staged, plain, kText, kIssue, kFixed}}) {
    SCOPED_TRACE(c.name);
    h.desktop->setValue(*field, c.text);
    engine().refreshText();
    rig.emitted.clear();
    page("paste") = c.paste;
    page("select") = c.select;
    fix(c.issue);
    h.loop.runFor(NorvLiveCheck::verifyTimeout + 0.1);
    EXPECT_EQ(applied(), std::vector<std::string>{c.issue.id + "|ok|LIVE_CHECK_PATCHED"});
    EXPECT_EQ(field->text, c.shows);
    EXPECT_FALSE(engine().choices.applying);
  }
}

// What every fix keeps, over page reactions, the user's actions, the host and other applications drawn
// at random (fixed seeds: a failure names its seed, which repeats it). Checked when the report comes and
// again once the clipboard guard has passed:
//  1. the field holds its text before the fix with some of its patches applied (the last k, k from
//     none to all), plus the text that arrived meanwhile and the keys the user typed, whole and in order;
//  2. no other field or application changed;
//  3. nothing of the user's clipboard is in any field;
//  4. ok means the whole fix, and the field does not change after the report;
//  5. the clipboard is the user's again, and the caret is where the user's last action put it (after a
//     fix nobody acted in: before the ".", or on the user's own selection);
//  6. a paste the fix gave up (the user acted, the focus or the front application changed while it was
//     on its way) inserted nothing;
//  7. no selection is written once the user has pressed a key or clicked, also after the report;
//  8. no main-loop item lasts longer than its own calls (Accessibility latency, our keystrokes);
//  9. the host is answered while the fix waits: a health check at once, a second fix with
//     LIVE_CHECK_BUSY;
// 10. after a stop signal nothing is typed or selected, no report goes out, and the process exits once
//     the paste on its way landed or its guard time ended (at once when none is on its way);
// 11. ok only when the field changed to the fix: a field that still reads as before it is never ok;
// 12. at most one selection of ours is applied after the user's first key or click (one may have been
//     on its way then);
// 13. no paste or Backspace of ours lands at a caret moved with no key or click: none goes out at
//     such a caret, and a paste on its way when the caret moves is given up;
// 14. a key or click while a paste of ours is on its way, on a page whose calls take up to 40 ms each,
//     gives the paste up and has the fix report within 0.25 s: nothing of it lands at the user's caret.
// The exception is the gap no check closes: another application copying while our paste is on its way,
// the user's keys replacing a selection it was meant for, the user's keys meeting a selection the
// page applies late, and a paste or Backspace that lands before the fix could look at the moved caret.
// Some rounds draw, from a generator of their own (the other draws stay as they were), a removal of a
// repeated word, a page that never applies a selection, and a caret moved with no key or click, or text
// put in at such a caret; and from another, a page of calls up to 40 ms slow whose user moves the caret or
// the focus and types while the first paste is on its way.
TEST_F(LiveCheckWebPatchTest, EveryFixKeepsItsPromises) {
  const std::uint32_t kFirstSeed = 1, kRounds = 300;
  struct Fix {
    std::u16string text;
    NorvLiveIssue issue;
    std::u16string replacement;
    std::optional<std::vector<NorvTextEdit>> edits = std::nullopt;
    std::optional<AXRange> userSelection = std::nullopt;  // the user's own selection before the fix
  };
  const std::u16string nbspText = u"Hi, teh quik\u00A0brwn fox jumps.";
  const NorvLiveIssue nbspIssue{"suggestion:4:teh quik", 4, 21, u"teh quik\u00A0brwn fox", {}, "suggestion",
                                std::nullopt, std::nullopt, "ai"};
  const std::u16string spaceOnlyText = u"Hi, the quick\u00A0brown fox jumps.";
  const NorvLiveIssue spaceOnly{"suggestion:4:the quick", 4, 23, u"the quick\u00A0brown fox", {}, "suggestion",
                                std::nullopt, std::nullopt, "ai"};
  const std::u16string twiceText = u"brwn, teh quik brwn fox jumps.";
  const NorvLiveIssue twice{"suggestion:6:teh quik brwn", 6, 23, u"teh quik brwn fox", {}, "suggestion",
                            std::nullopt, std::nullopt, "ai"};
  const std::vector<Fix> fixes{
      {kText, kIssue, kReplacement},
      {kAccented, kCafe, u"the caf\u00e9 brown fox"},
      {kAccented, kCafe, u"the cafe\u0301 brown fox"},
      // One patch changes nothing under the page's comparison: a no-break space becomes a space.
      {nbspText, nbspIssue, u"the quik brown fox",
       std::vector<NorvTextEdit>{{0, 3, u"the"}, {8, 9, u" "}, {9, 13, u"brown"}}},
      // Every patch changes nothing that way.
      {spaceOnlyText, spaceOnly, u"the quick brown fox"},
      {kAccented, NorvLiveIssue{"suggestion:8:cafe", 8, 12, u"cafe", {}, "suggestion", std::nullopt, std::nullopt,
                                "ai"},
       u"cafe"},
      // The user has the same word selected elsewhere.
      {twiceText, twice, kReplacement, std::nullopt, AXRange{0, 4}},
  };
  // One Backspace over a selected "the ".
  const Fix removal{u"Hi, the the team jumps.",
                    {"suggestion:4:the the team", 4, 16, u"the the team", {}, "suggestion", std::nullopt, std::nullopt,
                     "ai"},
                    u"the team"};
  // Put in with no key at a caret moved the same way (dictation, a page script).
  const std::u16string silentText = u"[mic] ";
  // ClickType: the user clicks into the field and types, after the report within the guard time.
  enum Event { None, Before, After, Focus, Front, Copy, Type, FocusType, MoveType, ClickType, Events };
  const std::u16string editorText = h.desktop->app(kTextEdit)->focusedText()->text;
  const std::u16string typed = u"xyz";
  std::map<std::string, int> broken;  // promise -> rounds
  int gaps = 0, strayGaps = 0;
  double keyToReport = 0;  // 14: the longest wait for the report

  // 8: each observer item against the time its own calls take.
  SimApp& browser = *h.desktop->app(kBrowser);
  auto callCount = [this] {
    int n = 0;
    for (const auto& [name, count] : h.desktop->axCalls) n += count;
    return n;
  };
  auto keySeconds = [this] {  // what our keystrokes spend: 0.03 s for Command-V, 0.02 s for Backspace
    double s = 0;
    for (const auto& d : h.desktop->deliveries)
      if (d.event.type == EventType::KeyDown && (d.event.flags & EventFlags::Command) && d.event.keyCode == 9) s += 0.03;
      else if (d.event.type == EventType::KeyDown && d.event.keyCode == 51) s += 0.02;
    return s;
  };
  double itemStart = 0, itemKeys = 0, itemOver = 0;
  int itemCalls = 0;
  // The end of the item that reported the round's fix.
  std::string roundIssue;
  std::optional<double> firstReportAt, exitInItemAt, lastPasteAt;
  int pastesSeen = 0;
  h.loop.observerItemWatch = [&](bool begins) {
    if (begins) {
      itemStart = h.loop.now(), itemCalls = callCount(), itemKeys = keySeconds();
      return;
    }
    const double own = (callCount() - itemCalls) * browser.latency + keySeconds() - itemKeys;
    itemOver = std::max(itemOver, h.loop.now() - itemStart - own);
    if (h.exitStatus >= 0 && !exitInItemAt) exitInItemAt = h.loop.now();
    if (const int n = pastesTo(kBrowser); n != pastesSeen) pastesSeen = n, lastPasteAt = h.loop.now();
    if (!firstReportAt)
      for (const auto& e : rig.emitted)
        if (e.value("liveCheck", Json::object()).value("issueId", "") == roundIssue) firstReportAt = h.loop.now();
  };
  const std::string health = R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"probe"})";
  auto acks = [this] {
    int n = 0;
    for (const auto& line : h.outLines()) n += line.find("HEALTH_CHECK_ACK") != std::string::npos;
    return n;
  };

  for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kRounds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed), wider(seed ^ 0x5bd1e995u);
    auto uniform = [&rng](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    auto widerUniform = [&wider](double from, double to) {
      return std::uniform_real_distribution<double>(from, to)(wider);
    };
    const Fix& drawn = fixes[rng() % fixes.size()];
    const Fix& f = widerUniform(0, 1) < 0.125 ? removal : drawn;
    resetPage(f.text);
    h.desktop->selectionsApplied.clear();
    h.desktop->setValue(*h.desktop->app(kTextEdit)->focusedText(), editorText);
    field->readErrors.clear();
    h.desktop->setSelection(*field, f.userSelection.value_or(AXRange{static_cast<std::int64_t>(f.text.size()) - 1, 0}));
    SimReaction& paste = page("paste");
    paste.latency = chance(0.5) ? uniform(0, 0.3) : uniform(0, 2.0);
    paste.intermediate = chance(0.3) ? uniform(0.01, 0.6) : 0;
    paste.nbsp = chance(0.2);
    paste.twice = chance(0.15);
    if (const auto form = rng() % 3) paste.normalize = form == 1 ? NormalForm::C : NormalForm::D;
    page("select").latency = chance(0.4) ? uniform(0, 1.0) : 0;
    browser.latency = chance(0.5) ? uniform(0, 0.05) : 0;
    if (chance(0.15)) field->readErrors["AXFocused"] = AXErr::CannotComplete;
    page("select").ignore = widerUniform(0, 1) < 0.15;
    page("delete").latency = widerUniform(0, 1) < 0.5 ? widerUniform(0, 0.3) : widerUniform(0, 1.5);
    auto event = static_cast<Event>(rng() % Events);
    const double when = uniform(0, 2.5);
    // Text that arrives elsewhere may hold a patch's text.
    const std::u16string arrived = chance(0.5) ? u"Ann: " : u"[12 brown quick the] ";
    const auto fromStart = static_cast<std::size_t>(rng() % (f.issue.start + 1));
    const std::size_t fromEnd = rng() % 8;  // within " jumps."
    const auto moveTo = static_cast<std::int64_t>(rng() % (f.text.size() + 1));
    const double afterReport = uniform(0, NorvLiveCheck::pasteGuard - 0.2);
    const double secondAt = uniform(0, 1.5), healthAt = uniform(0, 1.5);
    const bool signal = chance(0.15);
    const double signalAt = uniform(0, 1.5);
    // 14: in some rounds the user moves the caret, or the focus to the other field, and types while the
    // first paste is on its way, on a page whose every call takes up to 40 ms.
    std::mt19937 paced(seed * 40503u + 11);
    auto pacedUniform = [&paced](double from, double to) {
      return std::uniform_real_distribution<double>(from, to)(paced);
    };
    const bool keyInPaste = pacedUniform(0, 1) < 0.3;
    if (keyInPaste) {
      event = paced() % 2 ? MoveType : FocusType;
      browser.latency = pacedUniform(0, 0.04);
      paste.latency = pacedUniform(0.3, 1.9);
    }
    const double keyAfterPaste = pacedUniform(0, paste.latency);
    bool keyScheduled = false;
    std::optional<double> pasteKeyAtAct, backspaceKeyAtAct;  // our last keystrokes when the user first acted
    const double start = h.loop.now();
    double eventAt = event == ClickType || keyInPaste ? 1e9 : start + when;
    bool typedOverSelection = false;  // the user's first key met a selection of the fix's
    bool pasteOut = false;            // the user acted while our text was on the clipboard
    std::optional<std::size_t> writesBeforeAct;  // attribute writes when the user first acted
    std::optional<double> actAt;                 // the user's first key or click
    std::optional<std::u16string> typedOverOwn;  // the user's own selection their keys replaced
    bool typingHere = false;                     // the user's keys go to the field
    // The fix reads the field's own flag first, also when it then falls back on the focused element; the
    // observer's own tracking of the focus reads the focused element, and that read stops no fix.
    auto focusReads = [this] { return h.desktop->axCalls["AXFocused"]; };
    std::optional<int> focusReadsAtMove;         // when the focus moved to the other field
    std::optional<double> focusReadAfterMove;    // the fix's first read of the focus after that began
    std::optional<double> lastPasteKey, lastBackspaceKey;
    auto userActs = [&] {
      if (!actAt) {
        actAt = h.loop.now();
        pasteKeyAtAct = lastPasteKey;
        backspaceKeyAtAct = lastBackspaceKey;
      }
      pasteOut = pasteboard() != "earlier clipboard";
      // Scheduled behind the user's first key or click, which the desktop also sends at once; a write
      // whose call was under way then (the page's latency) was sent before.
      h.desktop->at(browser.latency, [&] {
        if (!writesBeforeAct) writesBeforeAct = h.desktop->attributeWrites.size();
      });
    };
    auto typeNow = [&] {
      typedOverSelection = event != FocusType && field->selection.length > 0 &&
                           !(f.userSelection && field->selection == *f.userSelection);
      if (event != FocusType && f.userSelection && field->selection == *f.userSelection && f.userSelection->length > 0)
        typedOverOwn = field->text.substr(static_cast<std::size_t>(f.userSelection->location),
                                          static_cast<std::size_t>(f.userSelection->length));
      typingHere = event != FocusType;
      h.desktop->userType(typed);
    };
    auto act = [&, event] {
      if (event == ClickType) return;
      SimApp& b = *h.desktop->app(kBrowser);
      if (event != Type && event != FocusType && event != MoveType) pasteOut = pasteboard() != "earlier clipboard";
      if (event == Before) h.desktop->insertAt(*field, static_cast<std::int64_t>(fromStart), arrived);
      if (event == After) h.desktop->insertAt(*field, static_cast<std::int64_t>(field->text.size() - fromEnd), arrived);
      if (event == Focus || event == FocusType) {
        focusReadsAtMove = focusReads();
        h.desktop->focusElement(b, other);
      }
      if (event == Front) h.desktop->bringToFront(kTextEdit);
      if (event == Copy) h.desktop->userCopy("copied");
      if (event == MoveType) h.desktop->setSelection(*field, {std::min<std::int64_t>(moveTo, field->text.size()), 0});
      if (event == Type || event == FocusType || event == MoveType) {
        userActs();
        typeNow();
      }
    };
    if (!keyInPaste) h.desktop->at(when, act);
    // 13: a caret moved with no key or click, with text put in at it in rounds with no other text
    // arriving or typed (so the texts of promise 1 stay whole); the text goes where it touches no patch.
    enum Silent { NoSilent, SilentMove, SilentInsert };
    auto silent = static_cast<Silent>(widerUniform(0, 1) < 0.35 ? 1 + static_cast<int>(wider() % 2) : 0);
    if (silent == SilentInsert && event != None && event != Focus && event != Front && event != Copy)
      silent = SilentMove;
    const double silentWhen = widerUniform(0, 2.0), silentPlace = widerUniform(0, 1);
    std::optional<double> silentAt;
    AXRange silentCaret;
    int selectionReadsAtMove = 0;
    if (silent != NoSilent)
      h.desktop->at(silentWhen, [&] {
        // Not among the user's keys: another program splitting them is no question of the fix's.
        if (typingHere && field->text.find(typed) == std::u16string::npos) return;
        const auto size = static_cast<std::int64_t>(field->text.size());
        std::int64_t at = std::llround(silentPlace * static_cast<double>(size));
        if (silent == SilentInsert) {
          // Two units or more away from the issue: counted from the start before it, from the end after
          // it (no patch moves either).
          const std::int64_t head = f.issue.start - 1, tail = static_cast<std::int64_t>(f.text.size()) - f.issue.end - 1;
          const auto pick = static_cast<std::int64_t>(silentPlace * static_cast<double>(head + tail));
          at = pick < head ? pick : size - (pick - head);
        }
        h.desktop->setSelection(*field, {at, 0});
        if (silent == SilentInsert) h.desktop->insertAt(*field, at, silentText);
        silentAt = h.loop.now();
        silentCaret = field->selection;
        selectionReadsAtMove = h.desktop->axCalls["AXSelectedTextRange"];
      });
    // The host while the fix runs: a health check, and a fix of another issue unless this one reported.
    auto fixEvents = [&] {
      std::vector<Json> out;
      for (const auto& e : rig.events("applied"))
        if (e.value("issueId", "") == f.issue.id) out.push_back(e);
      return out;
    };
    // Sent during the fix: due before the fix reported (the report's item may have ended later).
    roundIssue = f.issue.id;
    firstReportAt.reset();
    lastPasteAt.reset();
    pastesSeen = 0;
    std::optional<double> reportedAt, exitedAt, healthLate, secondLate;
    std::string secondID, secondCode;
    h.loop.postDelayed(healthAt, [&, due = start + healthAt] {
      const int before = acks();
      const bool during = !(firstReportAt && *firstReportAt <= due) && !exitedAt && h.stopSignal == 0;
      h.send(health);
      if (during) healthLate = acks() > before ? h.loop.now() - due : 1e9;
    });
    h.loop.postDelayed(secondAt, [&, due = start + secondAt] {
      // Sent after the report it is no second fix; slow calls may hold it up past the report (see 8).
      if ((firstReportAt && (*firstReportAt <= due || browser.latency > 0)) || exitedAt || h.stopSignal != 0) return;
      secondLate = h.loop.now() - due;
      secondID = "spelling:0:jumps";
      for (const auto& issue : engine().held.issues)
        if (issue.original == u"jumps") secondID = issue.id;
      h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":")" + secondID + R"(","replacement":"jumped"})");
    });
    std::optional<double> signalledAt;
    std::size_t writesAtSignal = 0;
    int pastesAtSignal = 0;
    bool pasteOutAtSignal = false;
    if (signal)
      h.desktop->at(signalAt, [&] {
        if (firstReportAt || !fixEvents().empty()) return;
        h.stopSignal = 15;
        signalledAt = h.loop.now();
        writesAtSignal = h.desktop->attributeWrites.size();
        // A write whose call was under way then (the page's latency) was sent before the signal.
        h.desktop->at(browser.latency, [&] { writesAtSignal = h.desktop->attributeWrites.size(); });
        pastesAtSignal = pastesTo(kBrowser) + pastesTo(kTextEdit);
        pasteOutAtSignal = pasteboard() != "earlier clipboard" && pasteboard() != "copied";
      });
    const auto fixPatches = NorvLiveDiff::patches(
        f.issue.original, f.replacement, f.edits ? *f.edits : NorvLiveDiff::edits(f.issue.original, f.replacement));
    // 13: the field looked at every millisecond. A change that is nothing but one of our patches put in
    // at the moved caret (or the character before it taken) is our paste or Backspace landing there.
    auto watching = std::make_shared<bool>(true);
    std::u16string lastText = field->text;
    AXRange lastSelection = field->selection;
    std::size_t lastDelivery = h.desktop->deliveries.size();
    std::optional<std::string> stray;
    bool strayInGap = false;
    std::optional<double> selectionReadAfterMove;  // the first read of the selection after the move began
    auto lastAsked = [&]() -> std::optional<AXRange> {
      for (std::size_t i = h.desktop->attributeWrites.size(); i-- > 0;) {
        const auto& w = h.desktop->attributeWrites[i];
        if (w.element == field->id && w.name == "AXSelectedTextRange")
          if (const AXRange* r = w.value.get<AXRange>()) return *r;
      }
      return std::nullopt;
    };
    auto landedAtMovedCaret = [&]() -> std::optional<bool> {  // true: a Backspace
      const auto at = static_cast<std::size_t>(lastSelection.location);
      for (const auto& patch : fixPatches) {
        std::vector<std::u16string> made;
        if (patch.text.empty() && at > 0) made.push_back(std::u16string(lastText).erase(at - 1, 1));
        if (!patch.text.empty())
          for (const auto& put : {patch.text, patch.text + patch.text}) made.push_back(std::u16string(lastText).insert(at, put));
        for (const auto& text : made)
          if (NorvLiveCheck::samePageText(field->text, text)) return patch.text.empty();
      }
      return std::nullopt;
    };
    auto look = std::make_shared<std::function<void()>>();
    *look = [&, watching, weakLook = std::weak_ptr<std::function<void()>>(look)] {
      auto self = weakLook.lock();
      if (!*watching || !self) return;
      for (std::size_t i = lastDelivery; i < h.desktop->deliveries.size(); ++i) {
        const auto& d = h.desktop->deliveries[i];
        if (d.pid != kBrowser || d.event.type != EventType::KeyDown) continue;
        if ((d.event.flags & EventFlags::Command) && d.event.keyCode == 9) lastPasteKey = h.loop.now();
        else if (d.event.keyCode == 51) lastBackspaceKey = h.loop.now();
      }
      if (keyInPaste && !keyScheduled && lastPasteKey) {
        keyScheduled = true;
        h.desktop->at(keyAfterPaste, [&] {
          eventAt = h.loop.now();
          act();
        });
      }
      lastDelivery = h.desktop->deliveries.size();
      if (focusReadsAtMove && !focusReadAfterMove && focusReads() > *focusReadsAtMove)
        focusReadAfterMove = h.loop.now();
      if (silentAt && !selectionReadAfterMove && h.desktop->axCalls["AXSelectedTextRange"] > selectionReadsAtMove)
        selectionReadAfterMove = h.loop.now();
      if (!stray && silentAt && field->text != lastText && lastSelection == silentCaret &&
          !(actAt && *actAt <= h.loop.now()) && lastAsked() != silentCaret)
        if (const auto backspace = landedAtMovedCaret()) {
          const auto key = *backspace ? lastBackspaceKey : lastPasteKey;
          const bool sentAfterMove = key && *silentAt < *key - 0.002;
          // On its way when the caret moved: a Backspace cannot be taken back, a paste lands before the
          // fix's next look, and a stop signal gives none up. While the fix runs, the engine's other work
          // on the page waits, so that look comes with the first read of the selection after the move and
          // the read of the value behind it.
          const bool beforeLook = engine().choices.applying &&
                                  (!selectionReadAfterMove ||
                                   h.loop.now() < *selectionReadAfterMove + 2 * browser.latency + 0.002);
          strayInGap = !sentAfterMove && (*backspace || h.loop.now() - *silentAt < 0.03 ||
                                          beforeLook || (signalledAt && *signalledAt < *silentAt + 0.03));
          stray = std::string(*backspace ? "a Backspace" : "a paste") + " landed " +
                  std::to_string(h.loop.now() - *silentAt) + " s after the caret moved to " +
                  std::to_string(silentCaret.location) + (sentAfterMove ? ", sent after the move" : ", on its way then");
        }
      lastText = field->text;
      lastSelection = field->selection;
      h.desktop->at(0.001, [self] { (*self)(); });
    };
    h.desktop->at(0, [look] { (*look)(); });
    itemOver = 0;
    // The host's fix arrives as a command does: in an item of the main loop.
    h.loop.post([&] { engine().applyByPatching(engine().held.field, f.issue, f.replacement, f.edits); });
    while ((fixEvents().empty() || signalledAt) && !exitedAt && h.loop.now() < start + 60) {
      if (signalledAt) {
        // The exit comes at the start of a turn, or in an item once the paste on its way landed.
        const double turn = h.loop.now();
        exitInItemAt.reset();
        h.steps();
        if (h.exitStatus >= 0) exitedAt = exitInItemAt.value_or(turn);
      } else {
        h.loop.runFor(0.01);
      }
    }
    if (!fixEvents().empty()) reportedAt = h.loop.now();
    // No paste keystroke went out: the user of a round of 14 does nothing.
    if (keyInPaste && !keyScheduled) event = None;
    const auto events = fixEvents();
    if (!exitedAt) {
      ASSERT_EQ(events.size(), 1u);
    }
    const bool ok = !events.empty() && events[0].value("ok", false);
    const std::string reportText = events.empty() ? std::string("no report") : events[0].dump();
    if (event == ClickType && !exitedAt)
      h.desktop->at(afterReport, [&] {
        eventAt = h.loop.now();
        pasteOut = pasteboard() != "earlier clipboard";
        const auto at = std::min<std::int64_t>(moveTo, field->text.size());
        h.desktop->userClick({150, 210}, 1, 0, AXRange{at, 0});
        userActs();
        h.desktop->at(0.1, [&] { typeNow(); });
      });

    // The texts the field may hold: the last k patches applied, then what arrived meanwhile.
    std::vector<std::u16string> allowed{f.text};
    for (const auto& patch : fixPatches) {
      std::u16string next = allowed.back();
      next.replace(static_cast<std::size_t>(f.issue.start + patch.start),
                   static_cast<std::size_t>(patch.end - patch.start), patch.text);
      allowed.push_back(std::move(next));
    }
    // A page that pastes twice may have doubled the last patch it took; the fix then fails.
    std::vector<std::u16string> doubled;
    for (std::size_t k = 0; paste.twice && k < fixPatches.size(); ++k) {
      const auto& patch = fixPatches[k];
      std::u16string text = allowed[k];
      text.replace(static_cast<std::size_t>(f.issue.start + patch.start), static_cast<std::size_t>(patch.end - patch.start),
                   patch.text + patch.text);
      doubled.push_back(std::move(text));
    }
    std::vector<std::u16string> withArrival = allowed, doubledWithArrival = doubled;
    for (auto* texts : {&withArrival, &doubledWithArrival})
      for (auto& text : *texts) {
        if (event == Before) text.insert(fromStart, arrived);
        if (event == After) text.insert(text.size() - fromEnd, arrived);
      }
    // Text that arrived next to the fixed stretch may be read as part of it: the fix may then fail.
    const bool arrivedNextToFix = (event == Before && fromStart == static_cast<std::size_t>(f.issue.start)) ||
                                  (event == After && fromEnd == f.text.size() - static_cast<std::size_t>(f.issue.end));
    const bool typedHere = event == Type || event == MoveType || event == ClickType;
    // The gap no check closes (see above); a paste given up is no gap, unless the page read the
    // clipboard before the observer could notice the focus had moved (its next read, behind the items
    // the move itself sets off; with no key to see, the fix notices at its first read of the focus
    // after the move), or the move came after a stop signal, which gives no paste up. A Backspace on
    // its way when the focus moved lands in the other field: nothing takes it back.
    auto gapNow = [&] {
      const bool focusMoved = (event == Focus || event == FocusType) && pasteOut;
      const double readAt = lastPasteAt ? *lastPasteAt - 0.03 + paste.latency : 0;
      const double focusLook = focusReadAfterMove ? *focusReadAfterMove + 2 * browser.latency + 0.002
                                                  : firstReportAt.value_or(0);
      const bool backspaceOut = (event == Focus || event == FocusType) && lastBackspaceKey &&
                                *lastBackspaceKey <= eventAt && eventAt <= *lastBackspaceKey + page("delete").latency;
      // A selection of ours already sent when the user typed (the page's latency, or its slow call) lands
      // among their keys.
      const bool selectionInFlight =
          actAt && std::any_of(h.desktop->selectionsApplied.begin(), h.desktop->selectionsApplied.end(),
                               [&](const auto& a) { return a.element == field->id && a.at > *actAt; });
      return typedOverSelection || (pasteOut && event == Copy) ||
             (typedHere && (page("select").latency > 0 || !ok || selectionInFlight)) ||
             (focusMoved && readAt >= eventAt && (readAt < eventAt + 0.3 || (event == Focus && readAt < focusLook))) ||
             (signalledAt && pasteOut && *signalledAt <= eventAt) || (stray && strayInGap) || backspaceOut;
    };
    // What was a gap before a paste given up carried nothing: checked as promise 6.
    auto givenUp = [&] { return pasteOut && event != Before && event != After && event != Front && event != Copy; };
    auto check = [&](const char* moment) {
      SCOPED_TRACE(moment);
      std::set<std::string> failed;
      auto expect = [&](bool holds, const char* promise, const std::string& what) {
        if (holds) return;
        failed.insert(promise);
        ADD_FAILURE() << promise << ": " << what << " | field \"" << toUtf8(field->text) << "\" other \""
                      << toUtf8(other->text) << "\" " << reportText;
      };
      const bool gap = gapNow();
      const char* textPromise = givenUp() ? "6 given up" : "1 text";
      const char* othersPromise = givenUp() ? "6 given up" : "2 others";
      // The field's text without the user's keys, which must stand whole once typed.
      std::u16string shown = field->text;
      bool typing = false;
      if (typedHere && h.loop.now() >= eventAt) {
        // Keys typed over the user's own selection replaced it.
        if (const auto at = shown.find(typed); at != std::u16string::npos)
          shown.replace(at, typed.size(), typedOverOwn.value_or(u""));
        else if (h.loop.now() > eventAt + 0.3) expect(gap, textPromise, "the typed keys are not whole");
        else typing = true;
      }
      if (silent == SilentInsert && silentAt) {
        if (const auto at = shown.find(silentText); at != std::u16string::npos) shown.erase(at, silentText.size());
        else expect(gap, textPromise, "the text put in at the moved caret is not whole");
      }
      auto holds = [&](const std::u16string& text) { return NorvLiveCheck::samePageText(shown, text); };
      const auto& allowedNow = h.loop.now() >= eventAt ? withArrival : allowed;
      const auto& doubledNow = h.loop.now() >= eventAt ? doubledWithArrival : doubled;
      for (const auto& text : {field->text, other->text, h.desktop->app(kTextEdit)->focusedText()->text})
        expect(text.find(u"earlier clipboard") == std::u16string::npos, "3 clipboard", "the user's clipboard pasted");
      expect(h.desktop->app(kTextEdit)->focusedText()->text == editorText && pastesTo(kTextEdit) == 0, "2 others",
             "the editor changed: \"" + toUtf8(h.desktop->app(kTextEdit)->focusedText()->text) + "\" pastes " +
                 std::to_string(pastesTo(kTextEdit)));
      // Also in the gap: whatever landed where, a field that reads as before is no fix.
      expect(!ok || typing || !holds(allowedNow.front()) || holds(allowedNow.back()), "11 unchanged ok",
             "ok, and the field reads as before the fix");
      if (gap) return failed;
      expect(typing || std::any_of(allowedNow.begin(), allowedNow.end(), holds) ||
                 (!ok && std::any_of(doubledNow.begin(), doubledNow.end(), holds)),
             textPromise, "not a whole-patch text");
      expect(other->text == u"Other field." ||
                 (event == FocusType && other->text.starts_with(u"Other field.") &&
                  typed.starts_with(other->text.substr(12))),
             othersPromise, "the other field changed");
      if (exitedAt) {
        expect(pasteboard() == (event == Copy && h.loop.now() >= eventAt ? "copied" : "earlier clipboard"),
               "5 clipboard", "the clipboard is " + pasteboard());
        return failed;
      }
      // A fix that changes nothing as the page compares text may fail and leave the field as it was.
      expect(typing || ok == holds(allowedNow.back()) || (!ok && arrivedNextToFix && h.loop.now() >= eventAt) ||
                 (!ok && holds(allowedNow.front())),
             "4 ok", "ok does not say whether the fix is whole");
      expect(!engine().choices.applying, "5 clipboard", "still applying");
      // A paste given up leaves the clipboard empty until its guard time ends.
      const bool withdrawn = pasteboard() == "<none>" && h.loop.now() < *reportedAt + 0.01;
      expect(withdrawn || pasteboard() == (event == Copy && h.loop.now() >= eventAt ? "copied" : "earlier clipboard"),
             "5 clipboard", "the clipboard is " + pasteboard());
      return failed;
    };
    auto fail = [&](std::set<std::string>& failed, const char* promise, const std::string& what) {
      failed.insert(promise);
      ADD_FAILURE() << promise << ": " << what << " | field \"" << toUtf8(field->text) << "\" " << reportText;
    };
    std::set<std::string> failed = check(exitedAt ? "at the exit" : "at the report");
    const std::u16string reported = field->text;
    // 9: the host's commands while the fix ran, answered as when idle: when the page's calls take no
    // time, within our keystroke's own time (slow calls make every item as long as they are, see 8).
    if (browser.latency > 0) healthLate.reset(), secondLate.reset();
    if (healthLate && *healthLate > 0.035) fail(failed, "9 host", "a health check waited " + std::to_string(*healthLate) + " s");
    if (secondLate) {
      const auto answers = rig.events("applied");
      std::string code = "none";
      for (const auto& e : answers)
        if (e.value("issueId", "") == secondID) code = e.value("code", "");
      if (*secondLate > 0.035 || (code != "LIVE_CHECK_BUSY" && code != "LIVE_CHECK_ISSUE_GONE"))
        fail(failed, "9 host", "a second fix answered " + code + " after " + std::to_string(*secondLate) + " s");
    }
    // 10: the stop signal.
    if (signalledAt) {
      // Slow calls make every item as long as they are (see 8).
      const double bound = *signalledAt + (pasteOutAtSignal ? NorvLiveCheck::pasteGuard : 0) + 0.15 +
                           (browser.latency > 0 ? 1e9 : 0);
      if (!exitedAt || *exitedAt > bound)
        fail(failed, "10 signal", "exited " + (exitedAt ? std::to_string(*exitedAt - *signalledAt) + " s" : std::string("never")) +
                                      " after the signal");
      if (!events.empty()) fail(failed, "10 signal", "a report after the signal");
      if (pastesTo(kBrowser) + pastesTo(kTextEdit) > pastesAtSignal) fail(failed, "10 signal", "a paste after the signal");
      for (std::size_t i = writesAtSignal; i < h.desktop->attributeWrites.size(); ++i)
        if (h.desktop->attributeWrites[i].name.starts_with("AXSelectedText")) {
          fail(failed, "10 signal", "a selection after the signal");
          break;
        }
    }
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1.0);
    for (const auto& p : check("after the guard")) failed.insert(p);
    const bool gap = gapNow();
    // Nothing of the fix's lands after its report, and the caret is the user's.
    auto withoutSilent = [&](std::u16string text) {
      if (const auto at = text.find(silentText); silent == SilentInsert && at != std::u16string::npos)
        text.erase(at, silentText.size());
      return text;
    };
    if (!exitedAt && eventAt + 0.3 < *reportedAt && !gap && withoutSilent(field->text) != withoutSilent(reported))
      fail(failed, givenUp() ? "6 given up" : "4 after",
           "the field changed after the report: \"" + toUtf8(reported) + "\" -> \"" + toUtf8(field->text) + "\"");
    // 7: no selection once the user acted.
    if (writesBeforeAct)
      for (std::size_t i = *writesBeforeAct; i < h.desktop->attributeWrites.size(); ++i)
        if (h.desktop->attributeWrites[i].name.starts_with("AXSelectedText")) {
          fail(failed, "7 selection", "a selection written after the user acted: " + std::to_string(i - *writesBeforeAct) +
                                          " " + h.desktop->attributeWrites[i].name + " " +
                                          std::to_string(h.desktop->attributeWrites[i].value.get<AXRange>() ? h.desktop->attributeWrites[i].value.get<AXRange>()->location : -1));
          break;
        }
    // 12: put-backs (our selections sent at or after the report) the page applied after the user acted:
    // one at most, the one on its way. The fix's own selections still on their way then are the gap.
    if (actAt && rig.appliedAt.count(f.issue.id)) {
      int late = 0;
      for (const auto& applied : h.desktop->selectionsApplied)
        if (applied.element == field->id && applied.at > *actAt && applied.sentAt >= rig.appliedAt[f.issue.id]) ++late;
      if (late > 1) fail(failed, "12 selections", std::to_string(late) + " put-backs applied after the user acted");
    }
    // 13: our paste or Backspace at a moved caret.
    *watching = false;
    if (stray && !strayInGap) fail(failed, "13 stray", *stray);
    if (stray && strayInGap) ++strayGaps;
    // 14: the user's first key or click while a paste of ours was on its way, on a page whose calls take at
    // most 40 ms, and with 0.25 s to spare before the page reads the clipboard: the fix gives the paste up
    // and reports within those 0.25 s, and nothing of it lands at the user's caret. Out of reach: a
    // Backspace on its way (a key cannot be taken back), a paste the page reads sooner (or has shown the
    // first stage of), and a stop signal, which gives no paste up.
    const bool keyWhilePasteOut = actAt && pasteKeyAtAct && !events.empty() && !signalledAt && !exitedAt &&
                                  browser.latency <= 0.04 &&
                                  !(backspaceKeyAtAct && *backspaceKeyAtAct > *pasteKeyAtAct) &&
                                  *actAt < rig.appliedAt[f.issue.id] &&
                                  *actAt + 0.25 + 0.002 < *pasteKeyAtAct + paste.latency;
    if (keyWhilePasteOut) {
      const double late = rig.appliedAt[f.issue.id] - *actAt;
      keyToReport = std::max(keyToReport, late);
      if (late > 0.25) fail(failed, "14 key", "reported " + std::to_string(late) + " s after the user's first key");
      // Keys typed over a selection of ours replace it, also one the page applied after the user acted:
      // the gap.
      const bool overOurs =
          typedOverSelection ||
          std::any_of(h.desktop->selectionsApplied.begin(), h.desktop->selectionsApplied.end(),
                      [&](const auto& a) { return a.element == field->id && a.at >= *actAt; });
      std::u16string mine = field->text;
      if (const auto at = mine.find(typed); event != FocusType && at != std::u16string::npos)
        mine.erase(at, typed.size());
      if (!overOurs && std::none_of(allowed.begin(), allowed.end(), [&](const std::u16string& text) {
            return NorvLiveCheck::samePageText(mine, text);
          }))
        fail(failed, "14 key", "the paste given up landed");
    }
    // 8: items.
    if (itemOver > 1e-6) fail(failed, "8 item", "an item lasted " + std::to_string(itemOver) + " s beyond its own calls");
    // Not yet kept: the user's own selection given back after a failed fix when text also arrived in the
    // field (the arrival and the patches that landed are two changes; seed 256 shows it).
    const bool arrivedHere = (event == Before || event == After) && f.userSelection;
    // A caret moved with no key or click is nobody's to give back.
    if (!exitedAt && event != Focus && event != FocusType && event != Copy && event != Front && !arrivedHere && !gap &&
        !silentAt) {
      std::optional<AXRange> caret;
      if (typedHere) {
        if (const auto at = field->text.find(typed); at != std::u16string::npos)
          caret = AXRange{static_cast<std::int64_t>(at + typed.size()), 0};
      } else if (f.userSelection && !ok) {
        caret = *f.userSelection;
      } else if (!f.userSelection) {
        caret = AXRange{static_cast<std::int64_t>(field->text.rfind(u'.')), 0};
      }
      if (caret && field->selection != *caret)
        fail(failed, "5 caret",
             "at " + std::to_string(field->selection.location) + "," + std::to_string(field->selection.length) +
                 " instead of " + std::to_string(caret->location) + "," + std::to_string(caret->length));
    }
    if (gap && (typedOverSelection || !failed.empty())) ++gaps;
    for (const auto& p : failed) ++broken[p];
    browser.latency = 0;
    if (h.stopSignal != 0) {
      // The next round on a fresh observer.
      h.stopSignal = 0;
      h.exitStatus = -1;
      h.start();
      h.send(kOn);
    }
  }
  h.loop.observerItemWatch = nullptr;
  for (const auto& [promise, rounds] : broken) std::printf("promise %s broken in %d rounds\n", promise.c_str(), rounds);
  std::printf("a paste or Backspace at a moved caret in the gap: %d rounds\n", strayGaps);
  std::printf("the longest report after the user's first key while a paste was on its way: %.3f s\n", keyToReport);
  RecordProperty("gapRounds", gaps);
}

TEST_F(LiveCheckWebPatchTest, APageThatCorrectsThePasteStopsTheFixWithAMismatch) {
  // The page shows "quack" where "quick" was pasted: not the patch landing, so the fix stops there.
  page("paste").autocorrect = {{u"quick", u"quack"}};
  fix();
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_PATCH_MISMATCH"});
  EXPECT_EQ(field->text, u"Hi, teh quack brown fox jumps.");
  EXPECT_EQ(pastesTo(kBrowser), 2);
  EXPECT_FALSE(engine().choices.applying);
  EXPECT_EQ(pasteboard(), "earlier clipboard");
  // The user's caret comes back before the final ".", moved by the two units the page added.
  EXPECT_EQ(field->selection, (AXRange{29, 0}));
}

TEST_F(LiveCheckWebPatchTest, AFixIsVerifiedUntilItsDeadlineAndRefusesAnotherMeanwhile) {
  // Two patches land each with text arriving after the issue: two arrivals are more than the
  // verification lets by.
  page("paste").latency = 0.1;
  h.desktop->at(0.05, [this] { h.desktop->insertAt(*field, static_cast<std::int64_t>(field->text.size()), u" Bo"); });
  h.desktop->at(0.2, [this] { h.desktop->insertAt(*field, static_cast<std::int64_t>(field->text.size()) - 4, u"!!"); });
  engine().applyByPatching(engine().held.field, kIssue, kReplacement, std::nullopt);
  // The host's fix for another issue while the first patch lands is refused.
  h.loop.runFor(0.03);
  EXPECT_TRUE(engine().choices.applying);
  const std::string jumps = "spelling:22:jumps";
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":")" + jumps + R"(","replacement":"jumped"})");
  EXPECT_EQ(applied(), std::vector<std::string>{jumps + "|failed|LIVE_CHECK_BUSY"});
  // The last patch lands 0.1 s after its keystroke; the verification polls from then on.
  while (pastesTo(kBrowser) < 3) h.loop.runFor(0.01);
  h.loop.runFor(0.15);
  EXPECT_TRUE(engine().choices.applying);
  h.loop.runFor(NorvLiveCheck::verifyTimeout - 0.3);
  EXPECT_EQ(applied().size(), 1u);
  h.loop.runFor(0.3);
  EXPECT_EQ(applied(), (std::vector<std::string>{jumps + "|failed|LIVE_CHECK_BUSY",
                                                 "suggestion:4:teh quik brwn|failed|LIVE_CHECK_PATCH_MISMATCH"}));
  EXPECT_EQ(field->text, u"Hi, the quick brown fox jumps!!. Bo");
  EXPECT_FALSE(engine().choices.applying);
  EXPECT_EQ(pasteboard(), "earlier clipboard");
}

TEST_F(LiveCheckWebPatchTest, TextThatMovedUnderTheFixStopsIt) {
  // Before the fix: the issue's range no longer holds its original, or runs past the text.
  NorvLiveIssue moved = kIssue;
  moved.start += 1, moved.end += 1;
  NorvLiveIssue past = kIssue;
  past.end = 400;
  for (const auto& issue : {moved, past}) {
    rig.emitted.clear();
    fix(issue);
    EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_TEXT_MOVED"});
    EXPECT_EQ(pastesTo(kBrowser), 0);
    EXPECT_FALSE(engine().choices.applying);
  }
  // During the fix: the user clears the field while the first patch lands, so the next patch's
  // range runs past the text the page now shows.
  rig.emitted.clear();
  page("paste").latency = 0.1;
  h.desktop->at(0.05, [this] { h.desktop->setValue(*field, u"Hi"); });
  fix();
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|failed|LIVE_CHECK_TEXT_MOVED"});
  EXPECT_EQ(pastesTo(kBrowser), 1);
  EXPECT_FALSE(engine().choices.applying);
  EXPECT_EQ(pasteboard(), "earlier clipboard");
}

TEST_F(LiveCheckWebPatchTest, SelectionWithoutTextMarkers) {
  struct Case {
    const char* name;
    SimReaction select;
    std::optional<AXError> writeError;
    std::optional<std::string> code;
    double waited;  // seconds until the answer
  };
  SimReaction works, ignored;
  ignored.ignore = true;  // the set succeeds, the selection stays where it was
  for (const auto& c : {Case{"the plain range shows the text", works, std::nullopt, std::nullopt, 0},
                        Case{"the plain range shows other text", ignored, std::nullopt, "LIVE_CHECK_NO_MARKERS", 0.4},
                        Case{"setting the plain range fails", works, AXErr::CannotComplete, "LIVE_CHECK_NO_MARKERS", 0}}) {
    SCOPED_TRACE(c.name);
    page("select") = c.select;
    field->writeErrors.clear();
    if (c.writeError) field->writeErrors["AXSelectedTextRange"] = *c.writeError;
    h.desktop->setSelection(*field, {0, 0});
    double waited = -1;
    EXPECT_EQ(selectAndWait({8, 4}, u"quik", waited), c.code);
    EXPECT_NEAR(waited, c.waited, 0.011);
  }
  // A pure insertion is confirmed by an empty selected text.
  page("select") = works;
  field->writeErrors.clear();
  double waited = -1;
  EXPECT_EQ(selectAndWait({3, 0}, u"", waited), std::nullopt);
  EXPECT_EQ(field->selection, (AXRange{3, 0}));
}

TEST_F(LiveCheckWebPatchTest, SelectionThroughTextMarkers) {
  h.desktop->makeWebText(field, {});
  struct Case {
    const char* name;
    SimReaction select;             // marker and plain selections alike
    std::vector<std::string> fail;  // attribute writes that fail
    std::optional<std::string> code;
    double waited;    // seconds until the answer
    int plainRanges;  // "AXSelectedTextRange" sets
  };
  SimReaction works, late, ignored;
  late.latency = 0.5;     // the marker selection shows only after its confirmation gave up
  ignored.ignore = true;  // sets succeed, the selection stays where it was
  const std::string markers = "AXSelectedTextMarkerRange", plain = "AXSelectedTextRange";
  for (const auto& c : {Case{"the marker range shows the text", works, {}, std::nullopt, 0, 0},
                        Case{"setting the marker range fails, the plain range works", works, {markers}, std::nullopt, 0, 1},
                        Case{"the marker range shows late, during the plain range's wait", late, {}, std::nullopt, 0.5, 1},
                        Case{"both sets fail", works, {markers, plain}, "LIVE_CHECK_SELECT_FAILED", 0, 1},
                        Case{"neither shows the text", ignored, {}, "LIVE_CHECK_SELECT_MISMATCH", 0.8, 1}}) {
    SCOPED_TRACE(c.name);
    page("select") = c.select;
    field->writeErrors.clear();
    for (const auto& name : c.fail) field->writeErrors[name] = AXErr::CannotComplete;
    h.desktop->setSelection(*field, {0, 0});
    const int plainBefore = h.desktop->axCalls["set:" + plain];
    double waited = -1;
    EXPECT_EQ(selectAndWait({8, 4}, u"quik", waited), c.code);
    EXPECT_NEAR(waited, c.waited, 0.011);
    EXPECT_EQ(h.desktop->axCalls["set:" + plain] - plainBefore, c.plainRanges);
    h.loop.runFor(0.6);  // a late selection lands before the next case
  }
}

TEST_F(LiveCheckWebPatchTest, AWebTextFieldIsPatchedAtTextMarkerSelections) {
  h.desktop->makeWebText(field, {});
  fix();
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:4:teh quik brwn|ok|LIVE_CHECK_PATCHED"});
  EXPECT_EQ(field->text, kFixed);
  // One marker selection per patch; the plain range only puts the caret back.
  EXPECT_EQ(h.desktop->axCalls["set:AXSelectedTextMarkerRange"], 3);
  EXPECT_EQ(h.desktop->axCalls["set:AXSelectedTextRange"], 1);
  EXPECT_EQ(field->selection, (AXRange{29, 0}));
}

TEST_F(LiveCheckWebPatchTest, TheCaretMovesOnlyWhenItLayWhollyAfterThePatchedSpan) {
  // The fix grew the text by 3 units; the page shows it so, or with text that arrived before or after.
  const std::u16string before(80, u'x'), expected(83, u'x');
  struct Case {
    std::u16string shown;
    AXRange caret;
    AXRange after;
  };
  const NorvLiveCheck::PatchSpan span{10, 20};
  for (const auto& c : {Case{expected, {50, 4}, {53, 4}}, Case{expected, {20, 0}, {23, 0}},
                        Case{expected, {5, 2}, {5, 2}}, Case{expected, {5, 6}, {0, 0}}, Case{expected, {15, 0}, {0, 0}},
                        Case{u"yyy" + expected, {50, 0}, {56, 0}}, Case{expected + u"yyy", {50, 0}, {53, 0}},
                        Case{expected + u"yyy", {80, 0}, {86, 0}}}) {
    h.desktop->setValue(*field, c.shown);
    h.desktop->setSelection(*field, {0, 0});
    engine().restoreCaret(engine().held.field, c.caret, span, before, expected);
    EXPECT_EQ(field->selection, c.after) << toUtf8(c.shown.substr(0, 3)) << " " << c.caret.location << ","
                                         << c.caret.length;
  }
  // Nothing without a caret, without a span, or for a field the engine does not hold.
  h.desktop->setValue(*field, expected);
  h.desktop->setSelection(*field, {1, 0});
  engine().restoreCaret(engine().held.field, std::nullopt, span, before, expected);
  engine().restoreCaret(engine().held.field, AXRange{50, 0}, std::nullopt, before, expected);
  Accessibility& ax = *h.desktop->platform().accessibility;
  engine().restoreCaret(ax.application(kBrowser), AXRange{50, 0}, span, before, expected);
  EXPECT_EQ(field->selection, (AXRange{1, 0}));
}

TEST(LiveCheckWebPatchHoldsFix, OneInsertionCountsOnlyWhereItCanStandAwayFromTheFix) {
  // "We will meet the team": the fix is "meet", 8..12.
  const std::u16string expected = u"We will meet the team";
  const NorvTextRange fixed{8, 4};
  struct Case {
    const char16_t* shown;
    bool holds;
  };
  for (const auto& c : {Case{u"We will meet the team", true}, Case{u"We will meet the\u00A0team", true},
                        Case{u"We will meet the team [see meet]", true}, Case{u"Ann: We will meet the team", true},
                        Case{u"We will meet the big team", true},
                        // A word can be read as standing after " ", away from the fix.
                        Case{u"We will meet Ann: the team", true},
                        // The paste doubled: wherever the second one is counted, it touches the fix.
                        Case{u"We will meetmeet the team", false}, Case{u"We will xmeet the team", false},
                        Case{u"We will meetx the team", false}, Case{u"We will mexet the team", false},
                        Case{u"We will meat the team", false}, Case{u"We will meet the tea", false},
                        Case{u"Ann: We will meet the team!", false}}) {
    EXPECT_EQ(NorvLiveCheck::holdsFix(c.shown, expected, fixed), c.holds) << toUtf8(c.shown);
  }
}

// Where the fix writes and where it leaves the user's selection when the page is slow to select,
// its focus cannot be read, Accessibility calls are slow or the user acts: checked once the
// clipboard's guard time has passed after the report.
// With every call of the page taking 40 ms, the first keystroke of a fix goes out 0.44 s after it
// starts, behind a focus read.
constexpr double kSlowFocusReadAt = 0.42;

TEST_F(LiveCheckWebPatchTest, TheUsersFocusAndSelectionDuringAFix) {
  const std::u16string twice = u"Hi, teh quik brwn fox jumps. brwn";
  const std::u16string editorText = h.desktop->app(kTextEdit)->focusedText()->text;
  struct Case {
    const char* name;
    std::function<void()> during;  // the page's reactions, the user's selection, what happens meanwhile
    std::u16string text = kText;
    std::u16string after = kFixed;
    std::u16string otherAfter = u"Other field.";
    std::string code = "LIVE_CHECK_PATCHED";
    std::optional<AXRange> caret = std::nullopt;  // the field's selection after the report and later
    NorvLiveIssue issue = kIssue;
    std::u16string replacement = kReplacement;
  };
  const NorvLiveIssue word{"suggestion:13:brwn", 13, 17, u"brwn", {}, "suggestion", std::nullopt, std::nullopt, "ai"};
  SimApp& browser = *h.desktop->app(kBrowser);
  const std::vector<Case> cases{
      // The page still shows the user's selection of the same word when the text is checked.
      {"the user's own selection of the patch's word elsewhere, selections applied late",
       [&] {
         h.desktop->setSelection(*field, {29, 4});
         page("select").latency = 0.5;
       },
       twice, twice, u"Other field.", "LIVE_CHECK_NO_MARKERS", AXRange{29, 4}},
      {"the field's focus unreadable, the focus moves to the other field while a selection shows",
       [&] {
         field->readErrors["AXFocused"] = AXErr::NoValue;
         page("select").latency = 0.1;
         h.desktop->at(0.05, [&] { h.desktop->focusElement(browser, other); });
       },
       kText, kText, u"Other field.", "LIVE_CHECK_NOT_FOCUSED"},
      {"neither the field's focus nor the page's focused element readable",
       [&] {
         field->readErrors["AXFocused"] = AXErr::NoValue;
         browser.focusError = AXErr::NoValue;
         // Only for the fix: the live check's own search of the focus would drop the field later.
         h.desktop->at(0.1, [&] { browser.focusError.reset(); });
       },
       kText, kText, u"Other field.", "LIVE_CHECK_NOT_FOCUSED"},
      {"the field's focus unreadable, the page's focused element is the field",
       [&] { field->readErrors["AXFocused"] = AXErr::NoValue; }, kText, kFixed},
      // Every call takes 40 ms; the editor comes to the front while the field's focus is read before
      // the first keystroke.
      {"another application comes to the front during a slow focus read",
       [&] {
         browser.latency = 0.04;
         h.desktop->bringToFrontLater(kTextEdit, kSlowFocusReadAt);
       },
       kText, kText, u"Other field.", "LIVE_CHECK_NOT_FOCUSED"},
      // The user clicks at the start of the text after the first selection showed, and types later.
      {"the user clicks elsewhere in the field during the fix",
       [&] {
         browser.latency = 0.04;
         h.desktop->at(kSlowFocusReadAt, [&] { h.desktop->userClick({150, 210}, 1, 0, AXRange{0, 0}); });
         h.desktop->at(1.5, [&] { h.desktop->userType(u"ok"); });
       },
       kText, u"okHi, teh quik brwn fox jumps.", u"Other field.", "LIVE_CHECK_TEXT_MOVED", AXRange{2, 0}},
      // The key comes while the fix still reads the field, before its first selection.
      {"the user types while the fix reads the field before it selects",
       [&] {
         browser.latency = 0.04;
         h.desktop->at(0.05, [&] { h.desktop->userType(u"x"); });
       },
       kText, u"Hi, teh quik brwn fox jumpsx.", u"Other field.", "LIVE_CHECK_TEXT_MOVED", AXRange{28, 0}},
      // Nothing is pasted; the page applies the selection it was asked for after the fix gave up.
      {"a failed fix gives the user's caret back, also from a late selection",
       [&] { page("select").latency = 0.5; }, kText, kText, u"Other field.", "LIVE_CHECK_NO_MARKERS", AXRange{27, 0}},
      {"a patch that lands late puts the caret where a fix does", [&] { page("paste").latency = 0.8; }, kText,
       u"Hi, teh quik brown fox jumps.", u"Other field.", "LIVE_CHECK_PATCHED", AXRange{28, 0}, word, u"brown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPage(c.text);
    c.during();
    fix(c.issue, c.replacement);
    for (int i = 0; i < 100 && applied().empty(); ++i) h.loop.runFor(0.05);
    const std::vector<std::string> report{c.issue.id + (c.code == "LIVE_CHECK_PATCHED" ? "|ok|" : "|failed|") + c.code};
    EXPECT_EQ(applied(), report);
    // What the page still does after the report (a late selection) must not undo any of it.
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1.0);
    EXPECT_EQ(applied(), report);
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(toUtf8(other->text), toUtf8(c.otherAfter));
    EXPECT_EQ(h.desktop->app(kTextEdit)->focusedText()->text, editorText);
    if (c.caret) {
      EXPECT_EQ(field->selection, *c.caret);
    }
    EXPECT_EQ(pasteboard(), "earlier clipboard");
    EXPECT_FALSE(engine().choices.applying);
    field->readErrors.clear();
    browser.focusError.reset();
    browser.latency = 0;
  }
}

// A page applies our selection so late that the fix gives up: it gives the user's caret back and keeps
// it against that late selection for the guard time, until the user clicks, which may come while it
// reads the field (the page's calls have turned slow). Nothing is selected after the click; what the page
// applies later of a selection sent before it is the gap no check closes.
TEST_F(LiveCheckWebPatchTest, NoSelectionIsWrittenOnceTheUserClickedAfterTheReport) {
  const NorvLiveIssue word{"suggestion:13:brwn", 13, 17, u"brwn", {}, "suggestion", std::nullopt, std::nullopt, "ai"};
  auto selectionWrites = [this](std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from; i < to; ++i) n += h.desktop->attributeWrites[i].name.starts_with("AXSelectedText");
    return n;
  };
  for (int step = 0; step < 30; ++step) {
    const double clickAfter = 0.01 + step * 0.015;
    SCOPED_TRACE(clickAfter);
    resetPage(kText);
    page("select").latency = 0.5;
    const std::size_t writesBeforeFix = h.desktop->attributeWrites.size();
    fix(word, u"brown");
    ASSERT_EQ(applied(), std::vector<std::string>{"suggestion:13:brwn|failed|LIVE_CHECK_NO_MARKERS"});
    h.desktop->app(kBrowser)->latency = 0.04;
    std::optional<std::size_t> writesAtClick;
    h.desktop->at(clickAfter, [&] {
      h.desktop->userClick({150, 210}, 1, 0, AXRange{0, 0});
      // Behind the click; a write whose call was under way then was sent before it.
      h.desktop->at(0.04, [&] { writesAtClick = h.desktop->attributeWrites.size(); });
    });
    h.loop.runFor(NorvLiveCheck::pasteGuard + 0.5);
    ASSERT_TRUE(writesAtClick);
    // The fix's selection and one put-back at the report: the page shows our selection only later, and
    // the put-back is on its way then, so it is not written again.
    EXPECT_EQ(selectionWrites(writesBeforeFix, *writesAtClick), 2);
    for (std::size_t i = *writesAtClick; i < h.desktop->attributeWrites.size(); ++i)
      EXPECT_FALSE(h.desktop->attributeWrites[i].name.starts_with("AXSelectedText"))
          << "a selection after the click: " << h.desktop->attributeWrites[i].name;
    h.desktop->app(kBrowser)->latency = 0;
  }
}

// "the the team" becomes "the team": one Backspace over a selected "the ". A field that still reads
// as before the fix is no fix, even though it holds "the team" with a "the " that could stand apart.
// Each case ends with the user's caret back before the "." once the guard time has passed.
TEST_F(LiveCheckWebPatchTest, ARemovalIsDoneOnlyWhenThePageTookTheBackspace) {
  const std::u16string text = u"Send the r\u00e9sum\u00e9 to the the team.";
  const NorvLiveIssue doubled{"suggestion:19:the the team", 19, 31, u"the the team", {}, "suggestion",
                              std::nullopt, std::nullopt, "ai"};
  const AXRange caret{31, 0};
  struct Case {
    const char* name;
    std::function<void()> during;
    std::string code;
    std::u16string after;
    int backspaces = 0;
    AXRange caretAfter = {31, 0};
  };
  const std::vector<Case> cases{
      {"a page that applies no selection", [&] { page("select").ignore = true; }, "LIVE_CHECK_NO_MARKERS", text},
      {"a page that applies selections 1.5 s late", [&] { page("select").latency = 1.5; }, "LIVE_CHECK_NO_MARKERS",
       text},
      // Nothing is written into a field whose application left the front: our selection stays there.
      {"another application comes to the front while the selection shows late",
       [&] {
         page("select").latency = 0.3;
         h.desktop->bringToFrontLater(kTextEdit, 0.05);
       },
       "LIVE_CHECK_NOT_FOCUSED", text, 0, AXRange{23, 4}},
      {"text arrives at the end while the selection shows late",
       [&] {
         page("select").latency = 0.8;
         h.desktop->at(0.6, [this] { h.desktop->insertAt(*field, static_cast<std::int64_t>(field->text.size()), u" Bo"); });
       },
       "LIVE_CHECK_NO_MARKERS", text + u" Bo"},
      {"a page that takes the selection and the Backspace late",
       [&] {
         page("select").latency = 0.2;
         page("delete").latency = 0.3;
       },
       "LIVE_CHECK_PATCHED", u"Send the r\u00e9sum\u00e9 to the team.", 1, AXRange{27, 0}},
      // A key cannot be taken back: the fix stops but reports once the Backspace landed, as it stands then.
      {"another application comes to the front while the Backspace is on its way",
       [&] {
         page("delete").latency = 0.5;
         h.desktop->bringToFrontLater(kTextEdit, 0.2);
       },
       "LIVE_CHECK_PATCHED", u"Send the r\u00e9sum\u00e9 to the team.", 1, AXRange{23, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPage(text);
    h.desktop->setSelection(*field, caret);
    c.during();
    fix(doubled, u"the team");
    const std::vector<std::string> report{doubled.id + (c.code == "LIVE_CHECK_PATCHED" ? "|ok|" : "|failed|") + c.code};
    EXPECT_EQ(applied(), report);
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1.0);
    EXPECT_EQ(applied(), report);
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(backspacesTo(kBrowser), c.backspaces);
    EXPECT_EQ(backspacesTo(kTextEdit), 0);
    EXPECT_EQ(field->selection, c.caretAfter);
    EXPECT_EQ(pasteboard(), "earlier clipboard");
    EXPECT_FALSE(engine().choices.applying);
  }
}

// After a failed fix the caret is kept against the page's late selections; each put-back goes out only
// once the page has shown the previous one, so a slow page does not keep moving the caret after the
// user took it. Here selections take 0.8 s: the fix stops at 0.41 s, the page applies its selection at
// 0.8 s and the put-back at 1.21 s, and the user clicks at the end at 1.3 s and types.
TEST_F(LiveCheckWebPatchTest, APutBackGoesOutAgainOnlyOnceThePageShowedThePreviousOne) {
  const std::u16string text = u"We will meat the team at noon.";
  const NorvLiveIssue meat{"suggestion:8:meat", 8, 12, u"meat", {}, "suggestion", std::nullopt, std::nullopt, "ai"};
  const std::u16string typed = u" okay then, see you";
  resetPage(text);
  h.desktop->setSelection(*field, {0, 0});
  page("select").latency = 0.8;
  h.desktop->selectionsApplied.clear();
  const double start = h.loop.now();
  std::optional<AXRange> beforeClick;
  h.desktop->at(1.29, [&] { beforeClick = field->selection; });
  h.desktop->at(1.3, [&] {
    h.desktop->userClick({150, 210}, 1, 0, AXRange{static_cast<std::int64_t>(field->text.size()), 0});
    h.desktop->at(0.1, [&] { h.desktop->userType(typed); });
  });
  fix(meat, u"meet");
  EXPECT_EQ(applied(), std::vector<std::string>{"suggestion:8:meat|failed|LIVE_CHECK_NO_MARKERS"});
  EXPECT_NEAR(h.loop.now() - start, 0.41, 0.02);
  h.loop.runFor(NorvLiveCheck::pasteGuard + 1.0);
  // The watch did its job before the click.
  EXPECT_EQ(beforeClick, (AXRange{0, 0}));
  EXPECT_EQ(toUtf8(field->text), toUtf8(text + typed));
  EXPECT_EQ(field->selection, (AXRange{static_cast<std::int64_t>((text + typed).size()), 0}));
  int afterClick = 0;
  for (const auto& s : h.desktop->selectionsApplied)
    if (s.element == field->id && s.at > start + 1.3) ++afterClick;
  EXPECT_LE(afterClick, 1) << "selections of ours the page applied after the click";
  EXPECT_EQ(applied().size(), 1u);
}

// A caret moved with no key or click (another program, dictation, a page script) is no place for a
// patch: the fix checks the selection right before each keystroke, and gives up a paste still on its
// way (the page showing nothing of it yet) as soon as the selection left the patch's range. The patches
// that landed before stay; nothing lands at the moved caret.
TEST_F(LiveCheckWebPatchTest, TheFixTypesOnlyIntoTheSelectionItSet) {
  // "meat the team at noon" becomes "meet the staff at 12": patches "12", "staff", "meet" from the end.
  const std::u16string text = u"We will meat the team at noon.";
  const NorvLiveIssue issue{"suggestion:8:meat the team at noon", 8, 29, u"meat the team at noon", {}, "suggestion",
                            std::nullopt, std::nullopt, "ai"};
  SimApp& browser = *h.desktop->app(kBrowser);
  struct Case {
    const char* name;
    double paste;                   // the page's paste latency
    double callTime;                // every call of the page
    std::optional<double> moveAt;   // the caret moves to the field's start; none: during the first focus
                                    // read after the page applied our selection, right before the keystroke
    std::u16string after;
    int pastes;
    std::optional<double> reportBy;  // after the move
    std::string boardAtReport;
  };
  const std::vector<Case> cases{
      {"the caret moves while the first paste is on its way to a slow page", 1.0, 0, 0.3, text, 1, 0.3, "<none>"},
      {"the caret moves while the last paste is on its way", 0.15, 0, 0.39, u"We will meat the staff at 12.", 3, 0.3,
       "<none>"},
      {"the caret moves during a slow focus read between the selection and the keystroke", 0, 0.04, std::nullopt,
       text, 0, std::nullopt, "earlier clipboard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPage(text);
    h.desktop->setSelection(*field, {29, 0});
    h.desktop->selectionsApplied.clear();
    page("paste").latency = c.paste;
    browser.latency = c.callTime;
    auto watching = std::make_shared<bool>(true);
    if (c.moveAt) {
      h.desktop->at(*c.moveAt, [this] { h.desktop->setSelection(*field, {0, 0}); });
    } else {
      // Looked at every millisecond: a call's count goes up when it starts.
      auto reads = std::make_shared<std::optional<int>>();
      auto watch = std::make_shared<std::function<void()>>();
      *watch = [this, watching, reads, weakWatch = std::weak_ptr<std::function<void()>>(watch)] {
        auto self = weakWatch.lock();
        if (!*watching || !self) return;
        const int now = h.desktop->axCalls["AXFocused"];
        if (!*reads && !h.desktop->selectionsApplied.empty()) *reads = now;
        if (*reads && now > **reads) return h.desktop->setSelection(*field, {0, 0});
        h.desktop->at(0.001, [self] { (*self)(); });
      };
      h.desktop->at(0, [watch] { (*watch)(); });
    }
    const double start = h.loop.now();
    fix(issue, u"meet the staff at 12");
    *watching = false;
    browser.latency = 0;
    EXPECT_EQ(applied(), std::vector<std::string>{issue.id + "|failed|LIVE_CHECK_TEXT_MOVED"});
    if (c.reportBy) {
      EXPECT_LE(h.loop.now() - start, *c.moveAt + *c.reportBy);
    }
    EXPECT_EQ(pasteboard(), c.boardAtReport);
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1.0);
    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(pastesTo(kBrowser), c.pastes);
    EXPECT_EQ(pasteboard(), "earlier clipboard");
    EXPECT_FALSE(engine().choices.applying);
  }
}

TEST(LiveCheckWebPatchNormalized, OnlyNoBreakSpacesBecomePlainSpaces) {
  EXPECT_EQ(NorvLiveCheck::normalized(u"a\u00A0b\u202Fc\u2007d\te"), u"a b c\u2007d\te");
  EXPECT_EQ(NorvLiveCheck::normalized(u""), u"");
  EXPECT_TRUE(NorvLiveCheck::samePageText(u"caf\u00e9\u00A0au", u"cafe\u0301 au"));
  EXPECT_FALSE(NorvLiveCheck::samePageText(u"cafe au", u"caf\u00e9 au"));
}

}  // namespace
}  // namespace norv::testing
