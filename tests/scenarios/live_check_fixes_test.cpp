// Card actions and fixes on the demo desktop in virtual time: applying a suggestion in the editor
// (in place, or by paste when the editor ignores the edit), refusals, ignoring, the card-opened
// report, turning off from the card, and the host's apply, ignore and assist-result commands.
// The field is the focused text area of "TextEdit" (pid 501).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/text.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {


class LiveCheckFixesTest : public ::testing::Test, public LiveCheckScene {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"tomorow", {u"tomorrow", u"tomorrows"}},
                            {u"Teh", {u"The"}},
                            {u"TEH", {u"THE"}},
                            {u"recieve", {u"receive"}}};
    h.makeLiveCheck = [this](LiveCheckCallbacks callbacks) {
      auto forward = std::move(callbacks.emit);
      // What the engine's state was when each payload went out.
      callbacks.emit = [this, forward](const Json& payload) {
        enabledAtEmit.push_back(rig.engine && rig.engine->settings.enabled);
        if (onEmit) onEmit(payload);
        if (forward) forward(payload);
      };
      // A stop signal as the engine sees it (`signalled`); the observer's own callbacks then refuse to
      // post anything, as they do on a real one.
      callbacks.stopping = [this, stopping = callbacks.stopping] { return signalled || (stopping && stopping()); };
      callbacks.paste = [this, paste = callbacks.paste](const std::u16string& text, std::int32_t target,
                                                        const std::function<bool()>& goOn) {
        // Recorded when the keystroke goes out, or when asked for after a signal.
        if (signalled) {
          pastes.push_back({h.loop.now(), true});
          return false;
        }
        auto recorded = [&] {
          if (goOn && !goOn()) return false;
          pastes.push_back({h.loop.now(), false});
          return true;
        };
        return paste && paste(text, target, recorded);
      };
      callbacks.withdrawPaste = [this, withdraw = callbacks.withdrawPaste] {
        withdrawals.push_back(h.loop.now());
        if (withdraw) withdraw();
      };
      return rig.factory(h.loop, h.desktop->platform())(std::move(callbacks));
    };
    start(kTextEdit);
  }
  // Checking on, the editor's field holding `text`, checked at once.
  void holdText(const std::u16string& text) {
    h.desktop->setValue(*field, text);
    enableAndHold(kOn);
    if (HasFatalFailure()) return;
    engine().refreshText(true);
  }
  // The field holding `text` with one issue the host would have found in it (the check finds none there).
  void holdIssue(const std::u16string& text, const NorvLiveIssue& issue) {
    holdText(text);
    engine().held.issues = {issue};
  }
  // Selections we set (at or after `sentFrom`) that the editor applied to the field after `t`.
  int selectionsAppliedAfter(double t, double sentFrom = 0) const {
    return static_cast<int>(std::count_if(h.desktop->selectionsApplied.begin(), h.desktop->selectionsApplied.end(),
                                          [&](const auto& s) {
                                            return s.element == field->id && s.at > t && s.sentAt >= sentFrom;
                                          }));
  }
  // The live-check lines the observer wrote to standard output, unwrapped.
  std::vector<Json> written(const std::string& kind) {
    std::vector<Json> found;
    for (const auto& line : h.outJson())
      if (line.contains("liveCheck") && line["liveCheck"].value("event", "") == kind) found.push_back(line["liveCheck"]);
    return found;
  }
  void apply(const std::string& id, const std::string& replacement) {
    h.send(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_APPLY"}, {"issueId", id}, {"replacement", replacement}}.dump());
  }

  std::vector<bool> enabledAtEmit;
  std::function<void(const Json&)> onEmit;  // sees each payload as it goes out
  bool signalled = false;
  struct PasteCall {
    double at;
    bool afterSignal;
  };
  std::vector<PasteCall> pastes;    // the engine's paste calls
  std::vector<double> withdrawals;  // when the engine gave its paste up
};

TEST_F(LiveCheckFixesTest, ASpellingFixInTheEditorIsMadeInPlaceAndTheRefreshDropsTheIssue) {
  holdText(u"See you tomorow. Fine.");
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
  h.desktop->setSelection(*field, {20, 2});  // the user's caret selection, after the issue
  std::int64_t changesBefore = h.desktop->pasteboard.changeCount();

  apply("spelling:8:tomorow", "tomorrow");

  EXPECT_EQ(field->text, u"See you tomorrow. Fine.");
  auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], (Json{{"event", "applied"},
                              {"issueId", "spelling:8:tomorow"},
                              {"ok", true},
                              {"code", "IN_PLACE_OK"},
                              {"kind", "spelling"},
                              {"source", "spellchecker"}}));
  // The caret after the issue moved by the one added letter and kept its length.
  EXPECT_EQ(field->selection, (AXRange{21, 2}));
  // No clipboard on this road.
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changesBefore);
  // The refresh after the fix dropped the issue at once, and the next check finds nothing.
  EXPECT_EQ(engine().held.text, field->text);
  EXPECT_TRUE(engine().held.issues.empty());
  h.loop.runFor(1.0);
  EXPECT_TRUE(engine().held.issues.empty());
  EXPECT_EQ(written("applied").size(), 1u);
}

TEST_F(LiveCheckFixesTest, TheCaretInsideOrBeforeTheIssueCollapses) {
  struct Case {
    AXRange caret;
    AXRange after;
  };
  // "See you tomorow. Fine.": the issue is 8..15; the fix adds one unit.
  for (auto [caret, after] : {Case{{10, 3}, {16, 0}}, Case{{8, 2}, {8, 0}}, Case{{2, 1}, {2, 0}}, Case{{15, 1}, {16, 1}}}) {
    SCOPED_TRACE(caret.location);
    holdText(u"See you tomorow. Fine.");
    h.desktop->setSelection(*field, caret);
    apply("spelling:8:tomorow", "tomorrow");
    ASSERT_EQ(field->text, u"See you tomorrow. Fine.");
    EXPECT_EQ(field->selection, after);
  }
}

TEST_F(LiveCheckFixesTest, AnEditorStoringDecomposedTextTakesTheFixInPlaceAndTheCaretFollowsItsText) {
  h.desktop->app(kTextEdit)->reactions["setSelectedText"].normalize = NormalForm::D;
  rig.spell.misspelled[u"cafe"] = {u"caf\u00E9"};
  holdText(u"At the cafe now. Fine.");
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:7:cafe"});
  h.desktop->setSelection(*field, {20, 2});

  apply("spelling:7:cafe", "caf\u00E9");

  EXPECT_EQ(field->text, u"At the cafe\u0301 now. Fine.");
  auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["code"], "IN_PLACE_OK");
  EXPECT_EQ(applied[0]["ok"], true);
  // Moved by the one unit the editor added (a combining mark), not by the replacement's own length.
  EXPECT_EQ(field->selection, (AXRange{21, 2}));
}

TEST_F(LiveCheckFixesTest, AnEditorThatIgnoresTheEditGetsTheReplacementPasted) {
  h.desktop->app(kTextEdit)->reactions["setSelectedText"].ignore = true;
  holdText(u"See you tomorow. Fine.");
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});

  apply("spelling:8:tomorow", "tomorrow");

  // The in-place edit went out and might still show: nothing else goes into the field meanwhile.
  h.loop.runFor(NorvLiveCheck::pasteGuard - 0.1);
  EXPECT_EQ(field->text, u"See you tomorow. Fine.");
  EXPECT_TRUE(pastes.empty());
  EXPECT_TRUE(written("applied").empty());
  // Then pasted over the selected issue through the clipboard and Command-V, and reported as it shows.
  h.loop.runFor(0.3);
  EXPECT_EQ(field->text, u"See you tomorrow. Fine.");
  auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["ok"], true);
  EXPECT_EQ(applied[0]["code"], "LIVE_CHECK_PASTED");
  EXPECT_EQ(applied[0]["kind"], "spelling");
  EXPECT_EQ(applied[0]["source"], "spellchecker");
  // The field's own value change brought the text in; the issue went with it.
  EXPECT_EQ(engine().held.text, field->text);
  EXPECT_TRUE(engine().held.issues.empty());
}

// The paste is watched until the field shows it or the guard time has passed: a field still showing
// the issue is a failure, and the issue stays.
TEST_F(LiveCheckFixesTest, APasteIsWatchedAndOneThatChangedNothingFailsAndKeepsTheIssue) {
  struct Case {
    const char* name;
    SimReaction paste;
    std::u16string text;
    bool ok;
  };
  SimReaction readOnly, slow;
  readOnly.ignore = true;
  slow.latency = 0.3;
  for (const auto& c : {Case{"a read-only view", readOnly, u"See you tomorow. Fine.", false},
                        Case{"an editor slow to paste", slow, u"See you tomorrow. Fine.", true}}) {
    SCOPED_TRACE(c.name);
    field->writeErrors["AXSelectedText"] = AXErr::CannotComplete;  // the paste goes at once
    h.desktop->app(kTextEdit)->reactions["paste"] = c.paste;
    holdText(u"See you tomorow. Fine.");
    ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
    const std::size_t before = written("applied").size();

    apply("spelling:8:tomorow", "tomorrow");
    // Another fix meanwhile is refused: this one is still in flight.
    apply("spelling:8:tomorow", "tomorrows");
    ASSERT_EQ(written("applied").size(), before + 1);
    EXPECT_EQ(written("applied").back()["code"], "LIVE_CHECK_BUSY");
    h.loop.runFor(NorvLiveCheck::pasteGuard + 0.05);

    EXPECT_EQ(field->text, c.text);
    auto applied = written("applied");
    ASSERT_EQ(applied.size(), before + 2);
    EXPECT_EQ(applied.back()["ok"], c.ok);
    EXPECT_EQ(applied.back()["code"], c.ok ? "LIVE_CHECK_PASTED" : "LIVE_CHECK_PASTE_NO_EFFECT");
    EXPECT_EQ(applied.back()["kind"], "spelling");
    EXPECT_EQ(issueIDs(), c.ok ? std::vector<std::string>{} : std::vector<std::string>{"spelling:8:tomorow"});
    h.loop.runFor(2.0);  // the clipboard comes back before the next round
    field->writeErrors.clear();
  }
}

// Editors that are late or write otherwise than asked: the fix lands once, at the issue, with our
// text on the clipboard until the editor has shown the paste, and is reported as it stands. When the
// in-place edit went out and the editor showed nothing, nothing else goes out for the guard time: the
// edit may still show (then it is the fix), else the paste goes.
TEST_F(LiveCheckFixesTest, LateAndCorrectingEditorsGetTheFixOnceAndReportItAsItStands) {
  const std::u16string text = u"We will meet the staff at 12. See you tomorow.";
  const std::u16string fixedText = u"We will meet the staff at 12. See you tomorrow.";
  struct Case {
    const char* name;
    std::function<void(SimApp&)> editor;
    std::u16string after;  // the field's text in the end
    std::string code;      // of the one report
    double reportedBy;     // seconds after the fix
    std::function<void()> during = nullptr;
  };
  auto ignoresTheEdit = [](SimApp& app) { app.reactions["setSelectedText"].ignore = true; };
  auto pastesAfter = [&](double latency) {
    return [=](SimApp& app) {
      ignoresTheEdit(app);
      app.reactions["paste"].latency = latency;
    };
  };
  const std::vector<Case> cases{
      {"an editor showing the edit 5 ms late", [](SimApp& app) { app.reactions["setSelectedText"].latency = 0.005; },
       fixedText, "IN_PLACE_OK", 0.01},
      {"an editor showing the edit 50 ms late", [](SimApp& app) { app.reactions["setSelectedText"].latency = 0.05; },
       fixedText, "IN_PLACE_OK", 0.06},
      {"an editor showing the edit 1.5 s late", [](SimApp& app) { app.reactions["setSelectedText"].latency = 1.5; },
       fixedText, "IN_PLACE_OK", 1.55},
      {"an editor correcting the paste",
       [&](SimApp& app) {
         ignoresTheEdit(app);
         app.reactions["paste"].autocorrect = {{u"tomorrow", u"tomorrows"}};
       },
       u"We will meet the staff at 12. See you tomorrows.", "LIVE_CHECK_PATCH_MISMATCH", NorvLiveCheck::pasteGuard + 0.35},
      {"text arriving before the issue while the paste is ignored",
       [&](SimApp& app) {
         ignoresTheEdit(app);
         app.reactions["paste"].ignore = true;
       },
       u"Ann: " + text, "LIVE_CHECK_PASTE_NO_EFFECT", 2 * NorvLiveCheck::pasteGuard + 0.35,
       [this] { h.desktop->at(0.3, [this] { h.desktop->insertAt(*field, 0, u"Ann: "); }); }},
      {"a paste shown after 0.8 s", pastesAfter(0.8), fixedText, "LIVE_CHECK_PASTED", NorvLiveCheck::pasteGuard + 1.15},
      {"a paste shown after 1.8 s", pastesAfter(1.8), fixedText, "LIVE_CHECK_PASTED", NorvLiveCheck::pasteGuard + 2.15},
      // No edit went out: the paste's landing decides at once.
      {"an editor refusing the edit, its paste shown after 0.8 s",
       [this](SimApp& app) {
         field->writeErrors["AXSelectedText"] = AXErr::CannotComplete;
         app.reactions["paste"].latency = 0.8;
       },
       fixedText, "LIVE_CHECK_PASTED", 1.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimApp& editor = *h.desktop->app(kTextEdit);
    editor.reactions.clear();
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    holdText(text);
    ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:38:tomorow"});
    c.editor(editor);
    const std::size_t before = written("applied").size();
    const double started = h.loop.now();
    double reportedAt = 0;
    onEmit = [&](const Json& payload) {
      if (payload["liveCheck"].value("event", "") == "applied") reportedAt = h.loop.now();
    };
    if (c.during) c.during();
    apply("spelling:38:tomorow", "tomorrow");
    h.loop.runFor(5.0);
    onEmit = nullptr;
    field->writeErrors.clear();

    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    const auto applied = written("applied");
    ASSERT_EQ(applied.size(), before + 1);
    EXPECT_EQ(applied.back()["code"], c.code);
    EXPECT_EQ(applied.back()["ok"], c.code == "IN_PLACE_OK" || c.code == "LIVE_CHECK_PASTED");
    EXPECT_LE(reportedAt - started, c.reportedBy);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
  }
}

// What a fix does once it stopped, or while what it sent may still land: a paste it gave up carries
// nothing (the clipboard is empty until the guard time ends), a paste and an in-place edit that both
// went out are reported once it is decided what the field holds, and once the user acted, or a signal
// came, no selection and no paste goes out.
TEST_F(LiveCheckFixesTest, WhatAFixSendsOnceItStoppedAndWhatLandsLate) {
  const std::u16string text = u"We will meet the staff at 12. See you tomorow. Bring the notes.";
  const std::u16string fixedText = u"We will meet the staff at 12. See you tomorrow. Bring the notes.";
  SimApp& editor = *h.desktop->app(kTextEdit);
  auto notes = h.desktop->addTextArea(editor, field->parent.lock(), u"Other notes.", {210, 560, 780, 40});
  struct Case {
    const char* name;
    std::map<std::string, SimReaction> reactions;
    std::function<void()> during;  // scheduled on the desktop as the fix starts
    std::u16string after;          // the field's text in the end
    std::string code;              // of the one report
    double reportedFrom, reportedBy;
    int selectionsAfterActing = 0;  // our selections written after the user's first action or the signal
    bool editRefused = false;       // the in-place edit's call fails: the paste goes out at once
  };
  SimReaction ignored, lateEdit, latePaste, slowPaste, lateSelect;
  ignored.ignore = true;
  lateEdit.latency = 0.35;
  latePaste.latency = 0.5;
  slowPaste.latency = 1.0;
  lateSelect.latency = 0.3;
  SimReaction quickEdit, slowEdit;
  quickEdit.latency = 0.06;
  slowEdit.latency = 0.8;
  std::optional<std::size_t> actedAt;  // attribute writes before the user's first action or the signal
  auto acting = [&](double at, std::function<void()> action) {
    h.desktop->at(at, [&, action] {
      if (!actedAt) actedAt = h.desktop->attributeWrites.size();
      action();
    });
  };
  // With the edit refused, the paste's keystroke goes out about 0.2 s into the fix (the activation).
  const std::vector<Case> cases{
      {"the in-place edit shows 0.35 s late: nothing else went out before it",
       {{"setSelectedText", lateEdit}, {"paste", latePaste}}, nullptr, fixedText, "IN_PLACE_OK", 0.35, 0.4},
      // The edit goes where the caret is then, which no check can stop: the fix says so at once.
      {"the in-place edit shows 0.8 s late, after the caret moved with no key",
       {{"setSelectedText", slowEdit}},
       [&] {
         const AXRange end{static_cast<std::int64_t>(text.size()), 0};
         h.desktop->at(0.6, [&, end] { h.desktop->setSelection(*field, end); });
       },
       text + u"tomorrow", "LIVE_CHECK_TEXT_MOVED", 0.6, 0.65},
      {"the user types over the selected issue while the paste is on its way",
       {{"setSelectedText", ignored}, {"paste", slowPaste}},
       [&] { acting(0.5, [&] { h.desktop->userType(u"zz"); }); },
       u"We will meet the staff at 12. See you zz. Bring the notes.", "LIVE_CHECK_TEXT_MOVED", 0.5, 0.6, 0, true},
      {"the user clicks at the end and types while the paste is on its way",
       {{"setSelectedText", ignored}, {"paste", slowPaste}},
       [&] {
         const AXRange end{static_cast<std::int64_t>(text.size()), 0};
         acting(0.5, [&, end] { h.desktop->userClick({500, 300}, 1, 0, end); });
         h.desktop->at(0.55, [&] { h.desktop->userType(u"ok"); });
       },
       text + u"ok", "LIVE_CHECK_TEXT_MOVED", 0.5, 0.6, 0, true},
      {"the focus moves to another field while the paste is on its way",
       {{"setSelectedText", ignored}, {"paste", slowPaste}},
       [&] { h.desktop->at(0.5, [&] { h.desktop->focusElement(editor, notes); }); }, text, "LIVE_CHECK_NOT_FOCUSED",
       0.5, 0.6, 0, true},
      {"another application comes to the front while the paste is on its way",
       {{"setSelectedText", ignored}, {"paste", slowPaste}},
       [&] { h.desktop->at(0.5, [&] { h.desktop->bringToFront(kBrowser); }); }, text, "LIVE_CHECK_NOT_FOCUSED", 0.5,
       0.6, 0, true},
      {"no edit taken and selections applied 0.3 s late: the user's key goes to their caret",
       {{"select", lateSelect}}, [&] { h.desktop->at(1.0, [&] { h.desktop->userType(u"x"); }); }, text + u"x",
       "IN_PLACE_REJECTED", 0, 0.3},
      {"a signal while the in-place edit is on its way: no caret put-back follows it",
       {{"setSelectedText", quickEdit}}, [&] { acting(0.03, [&] { signalled = true; }); }, fixedText, "IN_PLACE_OK",
       0, 0.1},
      {"a signal while the in-place edit is on its way: no paste goes out",
       {{"setSelectedText", ignored}},
       [&] { acting(0.05, [&] { signalled = true; }); }, text, "IN_PLACE_NO_EFFECT", 0, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.desktop->bringToFront(kTextEdit);
    h.desktop->focusElement(editor, field);
    h.desktop->setValue(*notes, u"Other notes.");
    h.loop.runFor(0.5);
    editor.reactions.clear();
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    holdText(text);
    h.desktop->setSelection(*field, {static_cast<std::int64_t>(text.size()), 0});
    ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:38:tomorow"});
    editor.reactions = c.reactions;
    if (c.editRefused) field->writeErrors["AXSelectedText"] = AXErr::CannotComplete;
    h.desktop->attributeWrites.clear();
    actedAt.reset();
    signalled = false;
    pastes.clear();
    std::vector<std::pair<double, std::string>> reports;
    const double started = h.loop.now();
    onEmit = [&](const Json& payload) {
      if (payload["liveCheck"].value("event", "") == "applied")
        reports.emplace_back(h.loop.now() - started, payload["liveCheck"].value("code", ""));
    };
    if (c.during) c.during();
    apply("spelling:38:tomorow", "tomorrow");
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1.5);
    onEmit = nullptr;
    signalled = false;
    field->writeErrors.clear();

    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    EXPECT_EQ(notes->text, u"Other notes.");
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, c.code);
    EXPECT_GE(reports[0].first, c.reportedFrom);
    EXPECT_LE(reports[0].first, c.reportedBy);
    EXPECT_TRUE(std::none_of(pastes.begin(), pastes.end(), [](const PasteCall& p) { return p.afterSignal; }));
    if (actedAt) {
      // The in-place edit's own caret, right after its text, is the transfer's and went out before.
      int selections = 0;
      const auto& w = h.desktop->attributeWrites;
      for (std::size_t i = *actedAt; i < w.size(); ++i)
        if (w[i].element == field->id && w[i].name == "AXSelectedTextRange" &&
            !(i > 0 && w[i - 1].name == "AXSelectedText"))
          ++selections;
      EXPECT_EQ(selections, c.selectionsAfterActing);
    }
  }
}

// A removal leaves a text that the old one also reads as, with an insertion ("the the final report" is
// "the final report" with "the " inserted): a field that still holds the old text, text arriving
// elsewhere aside, is never reported as fixed, and nothing of the fix lands away from the issue.
TEST_F(LiveCheckFixesTest, ARemovalIsReportedOkOnlyWhenTheFieldShowsIt) {
  const std::u16string text = u"Please send the the report today.";
  const std::u16string fixedText = u"Please send the report today.";
  const NorvLiveIssue withNextWord{"grammar:12:the the report", 12, 26, u"the the report", {u"the report"},
                                   "grammar", std::nullopt, std::nullopt, "ai"};
  const NorvLiveIssue pairOnly{"grammar:12:the the", 12, 19, u"the the", {u"the"}, "grammar", std::nullopt,
                               std::nullopt, "ai"};
  SimReaction ignored, late;
  ignored.ignore = true;
  late.latency = 0.02;
  const std::map<std::string, SimReaction> neither{{"setSelectedText", ignored}, {"paste", ignored}};
  struct Case {
    const char* name;
    const NorvLiveIssue& issue;
    std::map<std::string, SimReaction> reactions;
    double arrivesAt;  // seconds into the fix; none when negative
    std::int64_t arrivesWhere;
    std::u16string arrives;
    const char* code;  // of the report, when only one is right
  };
  const std::int64_t end = static_cast<std::int64_t>(text.size());
  const std::vector<Case> cases{
      {"neither the edit nor the paste taken", withNextWord, neither, -1, 0, u"", "LIVE_CHECK_PASTE_NO_EFFECT"},
      {"neither taken, text arriving at the end", withNextWord, neither, 0.5, end, u" Thanks.",
       "LIVE_CHECK_PASTE_NO_EFFECT"},
      {"neither taken, text arriving at the start", withNextWord, neither, 0.5, 0, u"Hi Ann. ",
       "LIVE_CHECK_PASTE_NO_EFFECT"},
      {"the removal made in place", withNextWord, {}, -1, 0, u"", "IN_PLACE_OK"},
      {"the removal pasted", withNextWord, {{"setSelectedText", ignored}}, -1, 0, u"", "LIVE_CHECK_PASTED"},
      {"neither taken, a word arriving after the pair while the paste is on its way", pairOnly, neither, 2.5, 20,
       u"final ", "LIVE_CHECK_PASTE_NO_EFFECT"},
      // The editor's selection grows with the letter: no selection is the pair's own any more.
      {"neither taken, a letter arriving inside the pair while the paste is on its way", pairOnly, neither, 2.5, 16,
       u"x", "LIVE_CHECK_TEXT_MOVED"},
      {"the edit not taken, a word arriving after the pair while it is made", pairOnly,
       {{"setSelectedText", ignored}}, 0.01, 20, u"final ", nullptr},
      {"the edit shown 20 ms late, a word arriving after the pair before it shows", pairOnly,
       {{"setSelectedText", late}}, 0.01, 20, u"final ", nullptr},
  };
  // The field's text with the text that arrived taken out again.
  auto aside = [](std::u16string shown, const std::u16string& arrived) {
    if (const auto at = shown.find(arrived); !arrived.empty() && at != std::u16string::npos)
      shown.erase(at, arrived.size());
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimApp& editor = *h.desktop->app(kTextEdit);
    editor.reactions.clear();
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    holdIssue(text, c.issue);
    h.desktop->setSelection(*field, {end, 0});
    editor.reactions = c.reactions;
    const std::size_t before = written("applied").size();
    std::u16string atReport;
    onEmit = [&](const Json& payload) {
      if (payload["liveCheck"].value("event", "") == "applied") atReport = field->text;
    };
    if (c.arrivesAt >= 0)
      h.desktop->at(c.arrivesAt, [&] { h.desktop->insertAt(*field, c.arrivesWhere, c.arrives); });
    apply(c.issue.id, toUtf8(c.issue.suggestions[0]));
    h.loop.runFor(2 * NorvLiveCheck::pasteGuard + 1.0);
    onEmit = nullptr;

    const auto applied = written("applied");
    ASSERT_EQ(applied.size(), before + 1);
    const bool ok = applied.back()["ok"] == true;
    if (ok) {
      EXPECT_EQ(toUtf8(aside(atReport, c.arrives)), toUtf8(fixedText)) << applied.back()["code"];
    }
    const std::u16string kept = aside(field->text, c.arrives);
    EXPECT_TRUE(kept == text || kept == fixedText) << toUtf8(field->text);
    if (c.code) {
      EXPECT_EQ(applied.back()["code"], c.code);
      EXPECT_EQ(toUtf8(kept), toUtf8(ok ? fixedText : text));
    }
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
  }
}

// Another program writes into the field while a fix runs (a chat line arriving, a collaborator, a
// script). Text that arrives apart from the issue is not a change of it: the edit or the paste goes over
// the issue where it now stands, and a field holding the fix beside that text holds it. An in-place edit
// the editor shows late is waited for: nothing of ours is selected or pasted under it meanwhile.
TEST_F(LiveCheckFixesTest, TextAnotherProgramWritesApartFromTheIssueLeavesTheFixWhole) {
  const std::u16string text = u"Please send the the report today.";
  const NorvLiveIssue removal{"grammar:12:the the report", 12, 26, u"the the report", {u"the report"},
                              "grammar", std::nullopt, std::nullopt, "ai"};
  const std::int64_t end = static_cast<std::int64_t>(text.size());
  auto late = [](double latency) {
    SimReaction r;
    r.latency = latency;
    return r;
  };
  SimReaction ignored;
  ignored.ignore = true;
  struct Case {
    const char* name;
    std::map<std::string, SimReaction> reactions;
    double callLatency;  // of every call on the editor's elements
    double arrivesAt;
    std::int64_t arrivesWhere;
    std::u16string arrives;
    const char* code;
    std::u16string after;
    std::int64_t caret;  // the user's, after "Pl" before the fix
  };
  const std::vector<Case> cases{
      {"the edit shown 0.36 s late, text arriving at the end", {{"setSelectedText", late(0.36)}}, 0, 0.06, end,
       u" [see report]", "IN_PLACE_OK", u"Please send the report today. [see report]", 2},
      {"the edit shown 0.6 s late, text arriving at the start", {{"setSelectedText", late(0.6)}}, 0, 0.02, 0,
       u"[Bot] ", "IN_PLACE_OK", u"[Bot] Please send the report today.", 8},
      {"the edit shown 1 s late, text arriving at the end", {{"setSelectedText", late(1.0)}}, 0, 0.1, end, u" [Bot]",
       "IN_PLACE_OK", u"Please send the report today. [Bot]", 2},
      {"the edit shown at once, text arriving at the start before it is read back", {}, 0.01, 0.045, 0, u"[Bot] ",
       "IN_PLACE_OK", u"[Bot] Please send the report today.", 8},
      {"calls 10 ms, text arriving at the start between the edit's selection and its text", {}, 0.01, 0.16, 0,
       u"[Bot] ", "LIVE_CHECK_PASTED", u"[Bot] Please send the report today.", -1},
      {"the edit ignored and the paste 0.2 s late, text arriving at the end",
       {{"setSelectedText", ignored}, {"paste", late(0.2)}}, 0, 0.02, end, u" [Bot]", "LIVE_CHECK_PASTED",
       u"Please send the report today. [Bot]", -1},
      {"the edit ignored, text arriving at the start before the paste", {{"setSelectedText", ignored}}, 0, 1.0, 0,
       u"[Bot] ", "LIVE_CHECK_PASTED", u"[Bot] Please send the report today.", -1},
      {"the edit shown 0.36 s late, text arriving at the start at 0.3 s", {{"setSelectedText", late(0.36)}}, 0, 0.3, 0,
       u"[Bot] ", "IN_PLACE_OK", u"[Bot] Please send the report today.", 8},
      // Touching the issue: no longer the issue's text as it was.
      {"the edit ignored, text arriving right after the issue", {{"setSelectedText", ignored}}, 0, 0.5, 26, u"ing",
       "LIVE_CHECK_TEXT_MOVED", u"Please send the the reporting today.", 2},
  };
  SimApp& editor = *h.desktop->app(kTextEdit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.reactions.clear();
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    holdIssue(text, removal);
    h.desktop->setSelection(*field, {2, 0});
    editor.reactions = c.reactions;
    h.desktop->at(c.arrivesAt, [&] { h.desktop->insertAt(*field, c.arrivesWhere, c.arrives); });
    const std::size_t before = written("applied").size();
    editor.latency = c.callLatency;
    apply(removal.id, "the report");
    editor.latency = 0;
    h.loop.runFor(2 * NorvLiveCheck::pasteGuard + 1.0);

    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    const auto applied = written("applied");
    ASSERT_EQ(applied.size(), before + 1);
    EXPECT_EQ(applied.back()["code"], c.code);
    EXPECT_EQ(applied.back()["ok"], std::string(c.code) == "IN_PLACE_OK" || std::string(c.code) == "LIVE_CHECK_PASTED");
    if (c.caret >= 0) {
      EXPECT_EQ(field->selection, (AXRange{c.caret, 0}));
    }
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
  }
}

// An editor that applies our selections 0.8 s late and so refuses the fix: the user's caret is put back
// once, not again while that is on its way, so that no pile of our selections lands in the user's typing.
TEST_F(LiveCheckFixesTest, OneSelectionOfOursIsOnItsWayAtATime) {
  const std::u16string text = u"Please send the the report today.";
  const NorvLiveIssue removal{"grammar:12:the the report", 12, 26, u"the the report", {u"the report"},
                              "grammar", std::nullopt, std::nullopt, "ai"};
  const std::u16string typed = u" okay then, see you";
  holdIssue(text, removal);
  h.desktop->setSelection(*field, {13, 0});
  h.desktop->app(kTextEdit)->reactions["select"].latency = 0.8;
  h.desktop->selectionsApplied.clear();
  const double clickAt = h.loop.now() + 1.3;
  const AXRange end{static_cast<std::int64_t>(text.size()), 0};
  h.desktop->at(1.3, [&] { h.desktop->userClick({500, 300}, 1, 0, end); });
  h.desktop->at(1.35, [&] { h.desktop->userType(typed); });

  apply(removal.id, "the report");
  h.loop.runFor(4.0);

  EXPECT_EQ(toUtf8(field->text), toUtf8(text + typed));
  const auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["code"], "IN_PLACE_REJECTED");
  EXPECT_LE(selectionsAppliedAfter(clickAt), 1);
  EXPECT_EQ(field->selection, (AXRange{static_cast<std::int64_t>((text + typed).size()), 0}));
}

// The paste goes only into the selection the fix set: a caret moved with no key or click (an editor's
// own move, text arriving at it) before the keystroke sends nothing, and while the paste is on its way
// gives the paste up, reported at once; so does a paste that landed at such a caret before the fix's
// next look, the issue's text still there whole.
TEST_F(LiveCheckFixesTest, TheFixPastesOnlyIntoTheSelectionItSet) {
  const std::u16string text = u"See you at noon, we will meat the team then.";
  const NorvLiveIssue issue{"suggestion:25:meat the team", 25, 38, u"meat the team", {u"meet the staff"},
                            "suggestion", std::nullopt, std::nullopt, "ai"};
  SimApp& editor = *h.desktop->app(kTextEdit);
  // Moves the caret to the start once the field shows our selection of the issue (the in-place edit's,
  // which the paste goes over) and a focus read has begun since: during that slow call, the
  // application's, which comes after the paste's selection is confirmed.
  double watchUntil = 0;
  int focusReads = 0, mainWindowSets = 0;
  std::function<void()> moveAfterPasteSelection = [&] {
    const AXRange range{issue.start, issue.end - issue.start};
    const auto ours = std::count_if(h.desktop->selectionsApplied.begin(), h.desktop->selectionsApplied.end(),
                                    [&](const auto& s) { return s.element == field->id && s.range == range; });
    if (ours == 0) focusReads = h.desktop->axCalls["AXFocusedUIElement"];
    if (ours >= 1 && h.desktop->axCalls["AXFocusedUIElement"] > focusReads) {
      h.desktop->setSelection(*field, {0, 0});
    } else if (h.loop.now() < watchUntil) {
      h.desktop->at(0.001, moveAfterPasteSelection);
    }
  };
  // Moves the caret into the issue once the editor got the paste's keystroke, before it pastes.
  std::function<void()> moveAtPasteKey = [&] {
    const bool keyed = std::any_of(h.desktop->deliveries.begin(), h.desktop->deliveries.end(), [](const auto& d) {
      return d.pid == kTextEdit && d.event.type == EventType::KeyDown && (d.event.flags & EventFlags::Command);
    });
    if (keyed) h.desktop->setSelection(*field, {30, 0});
    else if (h.loop.now() < watchUntil) h.desktop->at(0.001, moveAtPasteKey);
  };
  // Moves the caret to the start while the paste brings the editor to the front (its main window made
  // main, then a wait), after every check of the fix before the paste.
  std::function<void()> moveWhileBroughtToFront = [&] {
    if (h.desktop->axCalls["set:AXMain"] > mainWindowSets) h.desktop->setSelection(*field, {0, 0});
    else if (h.loop.now() < watchUntil) h.desktop->at(0.001, moveWhileBroughtToFront);
  };
  auto moveAndInsert = [&](std::int64_t at) {
    return [&, at] {
      h.desktop->at(0.5, [&, at] {
        h.desktop->setSelection(*field, {at, 0});
        h.desktop->insertAt(*field, at, u"Hi ");
      });
    };
  };
  struct Case {
    const char* name;
    double pasteLatency;
    double appLatency;  // of the application element's calls
    bool editRefused;   // the in-place edit's call fails: the paste goes out at once
    std::function<void()> during;
    std::u16string after;
    double reportedBy;
  };
  const std::vector<Case> cases{
      {"the caret moved to the start and text arriving there while the paste is on its way", 0.8, 0, true,
       [&] {
         h.desktop->at(0.5, [&] {
           h.desktop->setSelection(*field, {0, 0});
           h.desktop->insertAt(*field, 0, u"Hi Ann, ");
         });
       },
       u"Hi Ann, " + text, 0.6},
      {"the caret moved between the paste's selection and its keystroke", 0, 0.2, true,
       [&] { h.desktop->at(0.001, moveAfterPasteSelection); }, text, 1.5},
      {"the caret moved while the paste brings the editor to the front", 0, 0, true,
       [&] {
         mainWindowSets = h.desktop->axCalls["set:AXMain"];
         h.desktop->at(0.001, moveWhileBroughtToFront);
       },
       text, 0.6},
      {"the caret moved into the issue and text arriving there while the edit is on its way", 0.8, 0, false,
       moveAndInsert(30), u"See you at noon, we will meat Hi the team then.", 0.6},
      // Nothing else went out: a report at once gives the clipboard back, which the paste would carry.
      {"the edit refused, the caret moved to the issue's start and text arriving there", 0.8, 0, true,
       moveAndInsert(25), u"See you at noon, we will Hi meat the team then.", 0.6},
      {"the caret moved into the issue as the paste's keystroke arrives, the paste shown at once", 0.01, 0, true,
       [&] { h.desktop->at(0.001, moveAtPasteKey); }, u"See you at noon, we will meat meet the staffthe team then.",
       0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.reactions.clear();
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    holdIssue(text, issue);
    h.desktop->setSelection(*field, {static_cast<std::int64_t>(text.size()), 0});
    editor.reactions["setSelectedText"].ignore = true;
    if (c.editRefused) field->writeErrors["AXSelectedText"] = AXErr::CannotComplete;
    editor.reactions["paste"].latency = c.pasteLatency;
    editor.root->latency = c.appLatency;
    h.desktop->selectionsApplied.clear();
    h.desktop->deliveries.clear();
    pastes.clear();
    std::optional<double> reportedAt;
    const double started = h.loop.now();
    watchUntil = started + 2.0;
    onEmit = [&](const Json& payload) {
      if (payload["liveCheck"].value("event", "") == "applied") reportedAt = h.loop.now() - started;
    };
    const std::size_t before = written("applied").size();
    c.during();
    apply(issue.id, "meet the staff");
    editor.root->latency = 0;
    h.loop.runFor(NorvLiveCheck::pasteGuard + 1.5);
    onEmit = nullptr;
    field->writeErrors.clear();

    EXPECT_EQ(toUtf8(field->text), toUtf8(c.after));
    const auto applied = written("applied");
    ASSERT_EQ(applied.size(), before + 1);
    EXPECT_EQ(applied.back()["code"], "LIVE_CHECK_TEXT_MOVED");
    EXPECT_EQ(applied.back()["ok"], false);
    ASSERT_TRUE(reportedAt);
    EXPECT_LE(*reportedAt, c.reportedBy);
    EXPECT_EQ(h.desktop->pasteboard.plainText(), "earlier clipboard");
    if (c.pasteLatency == 0) {
      EXPECT_TRUE(pastes.empty());
    }
  }
}

// The host's edit: an editor showing it within the settle time asked for is not "nothing changed".
TEST_F(LiveCheckFixesTest, TheHostsEditShownWithinItsSettleTimeIsTakenAsMade) {
  struct Case {
    double latency;
    double settleMs;
    std::string code;
    bool changed;
  };
  for (const Case& c : {Case{0.1, 500, "IN_PLACE_OK", true}, Case{0.45, 500, "IN_PLACE_OK", true},
                        Case{0.3, 100, "IN_PLACE_NO_EFFECT", false}}) {
    SCOPED_TRACE(c.latency);
    h.desktop->setValue(*field, u"See you tomorow. Fine.");
    h.desktop->setSelection(*field, {8, 7});
    h.desktop->app(kTextEdit)->reactions["setSelectedText"].latency = c.latency;
    h.send(R"({"type":"NORV_OBSERVER_RETRIEVE_SELECTION","requestId":"r"})");
    h.send(Json{{"type", "NORV_OBSERVER_APPLY_EDITS"}, {"requestId", "e"}, {"original", "tomorow"}, {"text", "tomorrow"},
                {"edits", Json::array({{{"start", 0}, {"end", 7}, {"text", "tomorrow"}}})}, {"settleMs", c.settleMs}}
               .dump());
    const Json ack = h.outJson().back();
    EXPECT_EQ(ack["code"], c.code);
    EXPECT_EQ(ack["changed"], c.changed);
    h.loop.runFor(1.0);
    EXPECT_EQ(field->text, u"See you tomorrow. Fine.");
  }
}

TEST_F(LiveCheckFixesTest, AnEditorThatNeitherEditsNorSelectsReportsTheInPlaceCodeAndPastesNothing) {
  h.desktop->app(kTextEdit)->reactions["setSelectedText"].ignore = true;
  h.desktop->app(kTextEdit)->reactions["select"].ignore = true;
  holdText(u"See you tomorow. Fine.");
  std::int64_t changesBefore = h.desktop->pasteboard.changeCount();

  apply("spelling:8:tomorow", "tomorrow");

  EXPECT_EQ(field->text, u"See you tomorow. Fine.");
  auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["ok"], false);
  EXPECT_EQ(applied[0]["code"], "IN_PLACE_REJECTED");
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changesBefore);
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
}

TEST_F(LiveCheckFixesTest, AnEditThatChangedTheFieldWrongIsReportedAndNotPastedOver) {
  // The editor "corrects" what is set into it, also in the repair.
  h.desktop->app(kTextEdit)->reactions["setSelectedText"].autocorrect = {{u"tomorrow", u"tomorrow!"}};
  holdText(u"See you tomorow. Fine.");
  std::int64_t changesBefore = h.desktop->pasteboard.changeCount();

  apply("spelling:8:tomorow", "tomorrow");

  EXPECT_EQ(field->text, u"See you tomorrow!. Fine.");
  auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["ok"], false);
  EXPECT_EQ(applied[0]["code"], "IN_PLACE_VERIFY_FAILED");
  EXPECT_EQ(h.desktop->pasteboard.changeCount(), changesBefore);
  EXPECT_EQ(engine().held.text, field->text);  // refreshed: the issue under the change is gone
  EXPECT_TRUE(engine().held.issues.empty());
}

TEST_F(LiveCheckFixesTest, AFixWhileAWebFixIsInFlightIsBusyAndKeepsTheIssue) {
  holdText(u"See you tomorow. Fine.");
  engine().choices.applying = true;  // a web fix is being typed
  apply("spelling:8:tomorow", "tomorrow");
  EXPECT_EQ(field->text, u"See you tomorow. Fine.");
  auto applied = written("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], (Json{{"event", "applied"},
                              {"issueId", "spelling:8:tomorow"},
                              {"ok", false},
                              {"code", "LIVE_CHECK_BUSY"},
                              {"kind", "spelling"},
                              {"source", "spellchecker"}}));
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
}

TEST_F(LiveCheckFixesTest, AFixWithNothingToFixIsIssueGoneWithoutKindOrSource) {
  const Json gone{{"event", "applied"}, {"issueId", "spelling:8:tomorow"}, {"ok", false}, {"code", "LIVE_CHECK_ISSUE_GONE"}};
  holdText(u"See you tomorow. Fine.");
  apply("spelling:9:tomorow", "x");  // unknown id
  EXPECT_EQ(written("applied").back()["code"], "LIVE_CHECK_ISSUE_GONE");
  EXPECT_EQ(written("applied").back()["issueId"], "spelling:9:tomorow");

  engine().held.field = nullptr;  // no field held (the issues kept)
  apply("spelling:8:tomorow", "tomorrow");
  EXPECT_EQ(written("applied").back(), gone);

  holdText(u"See you tomorow. Fine.");
  engine().settings.enabled = false;  // checking off
  apply("spelling:8:tomorow", "tomorrow");
  EXPECT_EQ(written("applied").back(), gone);
  EXPECT_EQ(written("applied").size(), 3u);
  EXPECT_EQ(field->text, u"See you tomorow. Fine.");
}

TEST_F(LiveCheckFixesTest, AnIgnoredSpellingIsNotReportedAgainInAnyCase) {
  holdText(u"Teh cat sat. Fine.");
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:0:Teh"});
  ASSERT_TRUE(engine().marks.shown);

  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":"spelling:0:Teh"})");

  auto ignored = written("ignored");
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0], (Json{{"event", "ignored"}, {"issueId", "spelling:0:Teh"}, {"kind", "spelling"},
                              {"source", "spellchecker"}}));
  EXPECT_TRUE(engine().choices.ignored.count("spelling|teh"));
  EXPECT_EQ(rig.spell.ignored[engine().fixed.spellTag], std::set<std::u16string>{u"Teh"});
  EXPECT_TRUE(engine().held.issues.empty());
  EXPECT_FALSE(engine().marks.shown);  // laid out at once: the mark is gone

  // The word in capitals elsewhere in the text, which the spell checker still reports.
  h.desktop->setValue(*field, u"Teh cat sat. Fine. And TEH dog.");
  engine().refreshText(true);
  EXPECT_TRUE(engine().held.issues.empty());
  EXPECT_EQ(written("ignored").size(), 1u);
}

TEST_F(LiveCheckFixesTest, IgnoringRemovesEveryCurrentIssueOfTheSignatureAndItsMarkAtOnce) {
  holdText(u"Teh cat. TEH dog. We meet tomorow. Teh end.");
  ASSERT_EQ(issueIDs(), (std::vector<std::string>{"spelling:0:Teh", "spelling:9:TEH", "spelling:26:tomorow",
                                                  "spelling:35:Teh"}));
  auto shownIDs = [&] {
    std::vector<std::string> ids;
    for (const auto& item : rig.overlay->items()) ids.push_back(item.id);
    return ids;
  };

  // The word in any case goes, with no check run between; one event, for the issue chosen.
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":"spelling:9:TEH"})");
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"spelling:26:tomorow"});
  EXPECT_EQ(shownIDs(), std::vector<std::string>{"spelling:26:tomorow"});
  EXPECT_EQ(written("ignored").size(), 1u);

  // Another kind: every issue with the same kind, text and first suggestion, and nothing else.
  engine().held.issues = {
      {"grammar:0:a", 0, 1, u"a", {u"an"}, "grammar", std::nullopt, std::nullopt, std::nullopt},
      {"grammar:5:a", 5, 6, u"a", {u"an"}, "grammar", std::nullopt, std::nullopt, std::nullopt},
      {"grammar:9:a", 9, 10, u"a", {u"the"}, "grammar", std::nullopt, std::nullopt, std::nullopt}};
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":"grammar:5:a"})");
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"grammar:9:a"});
}

TEST_F(LiveCheckFixesTest, IgnoringAGrammarIssueWithoutSuggestionKeepsItsSignatureAndAnUnknownIdDoesNothing) {
  holdText(u"Fine. Fine.");
  engine().held.issues = {{"grammar:0:Fine", 0, 4, u"Fine", {}, "grammar", std::nullopt, std::nullopt, std::nullopt}};
  std::size_t lines = h.outLines().size();
  double lastLayout = engine().marks.lastLayoutAt;
  h.loop.runFor(0.01);
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":"grammar:0:Fin"})");
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE"})");
  EXPECT_EQ(h.outLines().size(), lines);
  EXPECT_EQ(engine().marks.lastLayoutAt, lastLayout);  // no layout either

  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":"grammar:0:Fine"})");
  EXPECT_TRUE(engine().choices.ignored.count("grammar|Fine|"));
  EXPECT_TRUE(rig.spell.ignored.empty());  // only spelling goes to the spell checker
  auto ignored = written("ignored");
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_FALSE(ignored[0].contains("source"));
  EXPECT_GT(engine().marks.lastLayoutAt, lastLayout);
}

TEST_F(LiveCheckFixesTest, ACardOpenedIsReportedOncePerSignatureUntilSixHundredAreKept) {
  holdText(u"Teh cat. Teh dog. We meet tomorow.");
  ASSERT_EQ(issueIDs(), (std::vector<std::string>{"spelling:0:Teh", "spelling:9:Teh", "spelling:26:tomorow"}));
  ASSERT_TRUE(rig.overlay);
  LiveOverlay& overlay = *rig.overlay;
  overlay.onCardOpened("spelling:0:Teh");
  overlay.onCardOpened("spelling:9:Teh");  // the same signature elsewhere
  overlay.onCardOpened("spelling:0:Teh");
  overlay.onCardOpened("spelling:99:gone");
  auto opened = written("card-opened");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (Json{{"event", "card-opened"}, {"kind", "spelling"}, {"source", "spellchecker"}}));

  for (int i = 0; engine().choices.cardOpenedReported.size() < 601; ++i)
    engine().choices.cardOpenedReported.insert("x|" + std::to_string(i));
  overlay.onCardOpened("spelling:26:tomorow");  // a new signature: the set starts over
  EXPECT_EQ(engine().choices.cardOpenedReported, std::set<std::string>{"spelling|tomorow"});
  overlay.onCardOpened("spelling:0:Teh");  // reported again
  EXPECT_EQ(written("card-opened").size(), 3u);
}

TEST_F(LiveCheckFixesTest, TurningOffFromTheCardReportsBeforeTheEngineStops) {
  holdText(u"See you tomorow. Fine.");
  ASSERT_TRUE(engine().marks.shown);
  enabledAtEmit.clear();
  rig.overlay->onTurnOff();
  auto lines = h.outJson();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(h.outLines().back(), R"({"liveCheck":{"event":"turn-off"}})");
  ASSERT_EQ(enabledAtEmit.size(), 1u);
  EXPECT_TRUE(enabledAtEmit[0]);  // written while checking was still on
  EXPECT_FALSE(engine().settings.enabled);
  EXPECT_FALSE(engine().marks.shown);
  EXPECT_FALSE(rig.overlay->marksOnScreen());
  // Off until the host turns it on again: a fix is refused.
  apply("spelling:8:tomorow", "tomorrow");
  EXPECT_EQ(written("applied").back()["code"], "LIVE_CHECK_ISSUE_GONE");
}

TEST_F(LiveCheckFixesTest, TheCardsSuggestionRowAppliesTheFix) {
  holdText(u"See you tomorow. Fine.");
  rig.overlay->onApply("spelling:8:tomorow", u"tomorrows");
  EXPECT_EQ(field->text, u"See you tomorrows. Fine.");
  ASSERT_EQ(written("applied").size(), 1u);
  EXPECT_EQ(written("applied")[0]["code"], "IN_PLACE_OK");
}

TEST_F(LiveCheckFixesTest, CallbacksOfAnEngineThatIsGoneDoNothing) {
  holdText(u"See you tomorow. Fine.");
  // A second engine of its own, held here only.
  LiveCheckRig other;
  std::vector<Json> emitted;
  LiveCheckCallbacks callbacks;
  callbacks.emit = [&emitted](const Json& p) { emitted.push_back(p); };
  other.factory(h.loop, h.desktop->platform())(callbacks);
  std::weak_ptr<NorvLiveCheck> weak = other.engine;
  other.engine->settings.enabled = true;
  other.engine->takeField(fieldHandle());
  other.engine->overlay();
  std::shared_ptr<NorvLiveOverlay> overlay = other.overlay;
  ASSERT_TRUE(overlay);
  other.engine.reset();
  ASSERT_TRUE(weak.expired());
  emitted.clear();
  overlay->onApply("spelling:8:tomorow", u"tomorrow");
  overlay->onIgnore("spelling:8:tomorow");
  overlay->onPoll();
  overlay->onAssist("spelling:8:tomorow", "alternatives");
  overlay->onApplyAssist(0);
  overlay->onCardClosed();
  overlay->onCardOpened("spelling:8:tomorow");
  overlay->onTurnOff();
  EXPECT_TRUE(overlay->sentenceRects("spelling:8:tomorow").empty());
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(field->text, u"See you tomorow. Fine.");
}

// What every native fix keeps, over editors, latencies and a user drawn at random (fixed seeds: a
// failure names its seed and the check it broke). Per round the editor may take the in-place edit and
// the selections we set up to 1 s late, or ignore the edit (the paste road), paste up to 2 s late or
// autocorrect the paste, never apply a selection at all, and answer every Accessibility call up to
// 50 ms late; the fix is a misspelling or the removal of a repeated word; the user may click somewhere
// off the issue and type, click elsewhere and type on, at any moment, also after the report within the
// guard time; when the user does not, the caret may move with no key or click (the editor's own move),
// with text arriving there, at any moment; a second fix and a health check come while the fix is in
// flight, and in some rounds a stop signal. Checked when the report goes out and after the clipboard
// guard (text that arrived aside):
//  1 text: the field holds the original or the fixed text with the user's keys intact;
//  2 others: no other field or application changed;
//  3 clipboard: nothing of the user's clipboard is in a field;
//  4 report: one report, nothing changes after it; a second fix meanwhile is busy;
//  5 restore: the clipboard is the user's again and the caret where the user put it;
//  6 withdrawn: a paste given up inserted nothing;
//  7 selection: no selection was written after the user acted, nor anything posted after a signal;
//  8 loop: no main-loop item lasted longer than its own calls (the clock's advance in loop steps, and
//    the health check's wait);
//  9 ok: ok only when the field changed to the fix;
// 10 one selection: at most one put-back of ours (a selection sent at or after the report), the one on
//    its way, applied after the user acted (the fix's own selections still on their way are the gap);
// 11 paste place: no paste of ours landed at a caret the fix did not set (moved with no key or click).
// A user who acts while the fix is writing, or before a late Accessibility write of ours lands, meets
// keys or selections in flight, which no check closes: such rounds keep only the checks that hold
// whatever the user does; so do rounds whose caret moves then. So does an in-place edit that the
// editor shows after the settle time: it may land after the paste fallback. A paste that lands at a
// moved caret before the fix's next look at the field, which then gives it up, is one of those too.
TEST_F(LiveCheckFixesTest, EveryNativeFixKeepsTheFivePromises) {
  constexpr std::uint32_t kFirstSeed = 1, kRounds = 300;
  constexpr double kStep = 0.01;
  // The issue starts at kStart in every text and ends at least 18 units before the text's end.
  struct Fix {
    std::u16string base, fixedText;
    NorvLiveIssue issue;  // a removal is put in as the host's finding
    std::vector<std::pair<std::u16string, std::u16string>> correction;  // an editor's, of the paste
  };
  const std::u16string kRepeated = u"We will meet the staff at 12. Send me the the notes soon. Bring the pens.";
  const std::u16string kRemoved = u"We will meet the staff at 12. Send me the notes soon. Bring the pens.";
  const std::vector<Fix> fixes{
      {u"We will meet the staff at 12. See you tomorow. Bring the notes.",
       u"We will meet the staff at 12. See you tomorrow. Bring the notes.",
       {"spelling:38:tomorow", 38, 45, u"tomorow", {u"tomorrow"}, "spelling", std::nullopt, std::nullopt,
        "spellchecker"},
       {{u"tomorrow", u"tomorrows"}}},
      {kRepeated, kRemoved,
       {"grammar:38:the the", 38, 45, u"the the", {u"the"}, "grammar", std::nullopt, std::nullopt, "ai"}, {}},
      {kRepeated, kRemoved,
       {"grammar:38:the the notes", 38, 51, u"the the notes", {u"the notes"}, "grammar", std::nullopt, std::nullopt,
        "ai"},
       {{u"the notes", u"the note"}}},
  };
  constexpr std::int64_t kStart = 38;
  const std::u16string kFirstKeys = u"QZ", kSecondKeys = u"JX";
  const std::u16string kArrived = u"VK#";  // text arriving at a moved caret: letters no text here has
  const std::u16string kApart = u"~^|";    // another program's text arriving at the start or the end
  SimApp& editor = *h.desktop->app(kTextEdit);
  auto notes = h.desktop->addTextArea(editor, field->parent.lock(), u"Other notes.", {210, 560, 780, 40});
  const std::u16string browserText = h.desktop->app(kBrowser)->focusedText()->text;
  holdText(fixes[0].base);
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"spelling:38:tomorow"});

  struct Report {
    double at = 0;
    bool ok = false;
    std::string code;
    std::u16string text;
  };
  std::vector<Report> reports, second;  // of the fix, of the second fix sent meanwhile
  bool sendingSecond = false;
  onEmit = [&](const Json& payload) {
    const Json& event = payload.value("liveCheck", Json::object());
    if (event.value("event", "") != "applied") return;
    auto& list = sendingSecond ? second : reports;
    list.push_back({h.loop.now(), event.value("ok", false), event.value("code", ""), field->text});
  };
  // Without the user's keys and the text that arrived.
  auto stripped = [&](std::u16string text) {
    const std::u16string others = kFirstKeys + kSecondKeys + kArrived + kApart;
    std::erase_if(text, [&](char16_t c) { return others.find(c) != std::u16string::npos; });
    return text;
  };
  auto occurrences = [](std::u16string_view text, std::u16string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  };
  auto axCalls = [&] {
    long n = 0;
    for (const auto& [name, count] : h.desktop->axCalls) n += count;
    return n;
  };
  std::map<std::string, std::vector<std::uint32_t>> broken;  // check -> seeds
  int gaps = 0;
  for (std::uint32_t seed = kFirstSeed; seed < kFirstSeed + kRounds; ++seed) {
    std::mt19937 rng(seed);
    // The draws added later come from a generator of their own: each seed keeps its earlier round.
    std::mt19937 wider(seed * 2654435761u + 1);
    auto uniform = [&rng](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    auto widerUniform = [&wider](double from, double to) {
      return std::uniform_real_distribution<double>(from, to)(wider);
    };
    const Fix& fix = fixes[wider() % 2 == 0 ? 0 : 1 + wider() % 2];
    const std::u16string& base = fix.base;
    const std::u16string& fixedText = fix.fixedText;
    const std::u16string& replacement = fix.issue.suggestions[0];
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    auto below = [&rng](std::int64_t n) { return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n)); };
    std::set<std::string> round;
    auto breaks = [&](const std::string& check, const std::string& what) {
      if (round.insert(check).second) broken[check].push_back(seed);
      ADD_FAILURE() << "seed " << seed << ", " << check << ": " << what;
    };

    editor.reactions.clear();
    editor.latency = 0;
    h.loop.runFor(0.5);  // the last round's put-backs and guards are over
    h.desktop->setValue(*field, base);
    h.desktop->setValue(*notes, u"Other notes.");
    const std::int64_t caret = chance(0.5) ? below(kStart + 1) : static_cast<std::int64_t>(base.size()) - below(8);
    h.desktop->setSelection(*field, {caret, 0});
    h.desktop->pasteboard.replaceWith({{PasteboardType::PlainText, "earlier clipboard"}});
    engine().refreshText(true);
    if (fix.issue.kind == "spelling") {
      ASSERT_EQ(issueIDs(), std::vector<std::string>{fix.issue.id}) << "seed " << seed;
    } else {
      engine().held.issues = {fix.issue};
    }
    ASSERT_EQ(field->selection, (AXRange{caret, 0})) << "seed " << seed;
    reports.clear();
    second.clear();
    pastes.clear();
    withdrawals.clear();
    signalled = false;
    h.desktop->attributeWrites.clear();
    h.desktop->selectionsApplied.clear();

    SimReaction& edit = editor.reactions["setSelectedText"];
    edit.latency = chance(0.5) ? (chance(0.5) ? uniform(0, 0.05) : uniform(0, 1.0)) : 0;
    edit.ignore = chance(0.4);
    SimReaction& select = editor.reactions["select"];
    select.latency = chance(0.3) ? uniform(0, 1.0) : 0;
    SimReaction& paste = editor.reactions["paste"];
    paste.latency = chance(0.5) ? uniform(0, 0.3) : uniform(0, 2.0);
    if (chance(0.25)) paste.autocorrect = fix.correction;
    const double callLatency = chance(0.5) ? uniform(0, 0.05) : 0;
    const bool acts = chance(0.6);
    const double when = uniform(0, 2.6);
    // Off the issue: counted from the start before it, from the end after it.
    const bool firstBefore = chance(0.5), secondBefore = chance(0.5);
    const std::int64_t firstFrom = below(kStart + 1), secondFrom = below(kStart + 1);
    const std::int64_t firstBack = below(19), secondBack = below(19);
    const double secondFixAt = uniform(0, 0.6);
    const bool signals = chance(0.15);
    const double signalAt = uniform(0, 1.5);
    if (wider() % 10 == 0) select.ignore = true;  // an editor that never applies a selection
    const bool movesCaret = wider() % 3 != 0 && !acts;
    // Any time, or early, while the fix writes and its paste is on its way.
    const double moveAt = wider() % 2 == 0 ? widerUniform(0, 2.6) : widerUniform(0, 0.5);
    const double movePlace = widerUniform(0, 1);
    const bool textArrives = wider() % 3 != 0;
    // Anywhere, or at an edge of the issue, where a removal's old text reads as the fix with an insertion.
    const bool nearIssue = wider() % 2 == 0;
    const std::int64_t edge = wider() % 2 == 0 ? fix.issue.start : fix.issue.end;
    const std::int64_t nearBy = edge + static_cast<std::int64_t>(wider() % 5) - 2;
    // Another program writes apart from the issue, at the start or the end of the field, at any moment.
    const bool arrivesApart = wider() % 2 == 0;
    const bool apartAtStart = wider() % 2 == 0;
    const double apartAt = widerUniform(0, 2.6);
    auto click = [&](Point where, bool before, std::int64_t from, std::int64_t back) {
      std::int64_t at = before ? from : static_cast<std::int64_t>(field->text.size()) - back;
      // Not between the first keys: they stay together.
      const std::size_t keys = field->text.find(kFirstKeys);
      if (keys != std::u16string::npos && at == static_cast<std::int64_t>(keys) + 1) at -= 1;
      h.desktop->userClick(where, 1, 0, AXRange{at, 0});
    };
    const double started = h.loop.now();
    std::optional<std::size_t> writesWhenActed;  // the attribute writes made before the user's first click
    std::optional<std::size_t> writesWhenSignalled;
    if (acts) {
      h.desktop->at(when, [&] {
        click({500, 300}, firstBefore, firstFrom, firstBack);
        // After the click's button went down, and after a call already on its way then has ended (the
        // desktop records a write when its call returns).
        h.desktop->at(callLatency, [&] { writesWhenActed = h.desktop->attributeWrites.size(); });
      });
      h.desktop->at(when + 0.01, [&] { h.desktop->userType(kFirstKeys); });
      h.desktop->at(when + 0.15, [&] { click({700, 400}, secondBefore, secondFrom, secondBack); });
      h.desktop->at(when + 0.16, [&] { h.desktop->userType(kSecondKeys); });
    }
    std::optional<double> movedAt;
    if (movesCaret)
      h.desktop->at(moveAt, [&] {
        movedAt = h.loop.now();
        const auto size = static_cast<std::int64_t>(field->text.size());
        const auto at = nearIssue ? std::clamp<std::int64_t>(nearBy, 0, size)
                                  : static_cast<std::int64_t>(movePlace * static_cast<double>(size));
        h.desktop->setSelection(*field, {at, 0});
        if (textArrives) h.desktop->insertAt(*field, at, kArrived);
      });
    if (arrivesApart)
      h.desktop->at(apartAt, [&] {
        h.desktop->insertAt(*field, apartAtStart ? 0 : static_cast<std::int64_t>(field->text.size()), kApart);
      });
    if (signals)
      h.desktop->at(signalAt, [&] {
        signalled = true;
        h.desktop->at(callLatency, [&] { writesWhenSignalled = h.desktop->attributeWrites.size(); });
      });
    // The host's second fix and health check wait for the main loop like any command.
    double healthLate = 0;
    h.loop.postDelayed(secondFixAt, [&, due = started + secondFixAt] {
      healthLate = h.loop.now() - due;
      h.send(R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":"during"})");
      if (!reports.empty()) return;
      sendingSecond = true;
      apply(fix.issue.id, toUtf8(replacement) + "s");
      sendingSecond = false;
      // Refused: busy, or the issue went with what the fix or the user wrote meanwhile.
      if (second.size() != 1 || second[0].ok) breaks("4 report", "the second fix was not refused");
    });
    editor.latency = callLatency;
    // Every step of the loop, and the apply command's own item, no longer than its Accessibility calls
    // and the waits that are its own: the in-place edit's (up to 0.1 s for each of its selections and
    // its read-back) and the paste's activation and keystroke.
    constexpr double kApplyOwnWaits = 0.4 + 0.1 + 0.9;
    double longest = 0;
    auto measured = [&](const std::function<double()>& allowed, const std::function<void()>& item) {
      const double from = h.loop.now();
      const long calls = axCalls();
      item();
      const double over = h.loop.now() - from - allowed() - static_cast<double>(axCalls() - calls) * callLatency;
      longest = std::max(longest, over);
    };
    double lastWriteAt = started;
    std::size_t writes = 0;
    const long callsBefore = axCalls();
    measured([] { return kApplyOwnWaits; }, [&] { apply(fix.issue.id, toUtf8(replacement)); });
    const std::size_t applyWrites = h.desktop->attributeWrites.size();
    const double applyCalls = static_cast<double>(axCalls() - callsBefore) * callLatency;
    const double applyEnded = h.loop.now();
    while (h.loop.now() - started < 6.0) {
      // The paste that follows an edit the editor never showed has its own waits: the paste selection's
      // and the activation and keystroke's.
      const std::size_t pasteCalls = pastes.size(), reported = reports.size();
      measured([&] { return kStep + (pastes.size() > pasteCalls || reports.size() > reported ? 0.1 + 0.9 : 0); },
               [&] { h.loop.runFor(kStep); });
      for (; writes < h.desktop->attributeWrites.size(); ++writes)
        if (h.desktop->attributeWrites[writes].element == field->id) lastWriteAt = h.loop.now();
    }
    if (h.desktop->attributeWrites.size() == SimRecent<SimDesktop::AttributeWrite, 256>::capacity)
      breaks("8 loop", "too many writes to follow");
    editor.latency = 0;
    if (longest > 0.002) breaks("8 loop", "an item " + std::to_string(longest) + " s longer than its calls");
    if (healthLate > kApplyOwnWaits + applyCalls + kStep)
      breaks("8 loop", "the health check waited " + std::to_string(healthLate));

    if (reports.size() != 1) {
      std::string codes;
      for (const auto& r : reports) codes += " " + r.code + "@" + std::to_string(r.at - started);
      breaks("4 report", "reports:" + codes);
      continue;
    }
    const Report& report = reports[0];
    // Our last write to the field lands at the latest this long after it went out.
    const double writesLand = std::max(lastWriteAt, applyEnded) + std::max(select.latency, edit.latency);
    const double actedAt = started + when;
    const bool editLate = !edit.ignore && edit.latency > NorvInPlaceEdit::defaultSettle;
    // An editor that corrects what is pasted shows the fix in its own way.
    const std::u16string corrected = paste.autocorrect.empty() ? fixedText : paste.taken(fixedText);
    // A paste that lands after the user acted and before the fix, at its next look at the field, gave it
    // up: the field shows it when the fix reports (the fix's items are bounded by check 8; other work of
    // the observer, such as the selection capture after the user's click, may come first).
    // The replacement once more than the original has it, and not as the fix.
    auto misplacedIn = [&](const std::u16string& text) {
      const std::u16string kept = stripped(text);
      return occurrences(kept, replacement) > occurrences(base, replacement) && kept != fixedText && kept != corrected;
    };
    const bool raced = acts && !withdrawals.empty() && misplacedIn(report.text);
    // So for a caret moved with no key or click: the fix gave the paste up at its next look, which came
    // within a poll and its calls.
    const bool racedMove = movedAt && !withdrawals.empty() && misplacedIn(report.text) &&
                           report.at - *movedAt <= NorvLiveCheck::verifyPoll + kStep + 10 * callLatency;
    const bool gap = (acts && (actedAt < writesLand || editLate)) || signals || raced ||
                     (movedAt && *movedAt < writesLand) || racedMove;
    if (gap) ++gaps;
    const std::u16string now = field->text;
    for (const auto& [name, text] : {std::pair{"at the report", report.text}, std::pair{"after the guard", now}}) {
      if (!gap && stripped(text) != base && stripped(text) != fixedText && stripped(text) != corrected)
        breaks("1 text", std::string(name) + ": " + toUtf8(text));
      if (text.find(u"earlier") != std::u16string::npos || notes->text.find(u"earlier") != std::u16string::npos)
        breaks("3 clipboard", std::string(name) + ": " + toUtf8(text));
    }
    if (notes->text != u"Other notes." || h.desktop->app(kBrowser)->focusedText()->text != browserText)
      breaks("2 others", toUtf8(notes->text));
    if (report.ok && stripped(report.text) != fixedText)
      breaks("9 ok", report.code + " ok with " + toUtf8(report.text));
    if (!gap && !report.ok && stripped(report.text) == fixedText)
      breaks("9 ok", report.code + " not ok with " + toUtf8(report.text));
    if (!gap && stripped(now) != stripped(report.text))
      breaks("4 report", report.code + " reported with " + toUtf8(report.text) + ", then " + toUtf8(now));
    if (h.desktop->pasteboard.plainText() != "earlier clipboard")
      breaks("5 restore", "clipboard " + h.desktop->pasteboard.plainText().value_or("<none>"));
    if (acts && !gap) {
      const auto first = now.find(kFirstKeys), second = now.find(kSecondKeys);
      if (first == std::u16string::npos || second == std::u16string::npos)
        breaks("1 text", "the user's keys: " + toUtf8(now));
      // Another program's text arriving right at the caret may go before it.
      else if (const auto caretAt = static_cast<std::int64_t>(second + kSecondKeys.size());
               field->selection != AXRange{caretAt, 0} &&
               !(now.substr(second + kSecondKeys.size()).starts_with(kApart) &&
                 field->selection == AXRange{caretAt + static_cast<std::int64_t>(kApart.size()), 0}))
        breaks("5 restore", "caret " + std::to_string(field->selection.location) + " in " + toUtf8(now));
    }
    // A paste given up carries nothing: the replacement shows only at the issue's place (an in-place
    // edit that shows late, and a paste left to land on a signal, aside).
    const bool inNotes = occurrences(notes->text, replacement) > occurrences(u"Other notes.", replacement);
    if (!movesCaret && !signals && !raced && !pastes.empty() && (misplacedIn(now) || inNotes))
      breaks("6 withdrawn", report.code + " reported with " + toUtf8(report.text) + ", then " + toUtf8(now));
    // A caret moved with no key or click is not where the fix pastes: before the keystroke the fix sends
    // nothing, and while the paste is on its way it gives it up.
    if (movesCaret && !signals && !racedMove && !pastes.empty() && (misplacedIn(now) || inNotes))
      breaks("11 paste place", report.code + " reported with " + toUtf8(report.text) + ", then " + toUtf8(now));
    // No selection of ours goes out while the in-place edit's text is on its way (until it lands, or for
    // the guard time when the editor ignores it): the edit replaces whatever is selected when it lands.
    const bool editSent = std::any_of(h.desktop->attributeWrites.begin(), h.desktop->attributeWrites.end(),
                                      [&](const auto& w) { return w.element == field->id && w.name == "AXSelectedText"; });
    const auto editSelected =
        std::find_if(h.desktop->selectionsApplied.begin(), h.desktop->selectionsApplied.end(), [&](const auto& a) {
          return a.element == field->id && a.range == AXRange{fix.issue.start, fix.issue.end - fix.issue.start} &&
                 a.at <= applyEnded;
        });
    if (editSent && editSelected != h.desktop->selectionsApplied.end()) {
      // The edit's call follows its selection within a poll and a call; it lands its latency later.
      const double editAt = editSelected->at + 0.006 + 2 * callLatency;
      const double landsAt = editSelected->at + (edit.ignore ? NorvLiveCheck::pasteGuard - 0.05 : edit.latency);
      for (const auto& a : h.desktop->selectionsApplied)
        if (a.element == field->id && a.sentAt > editAt && a.sentAt < landsAt)
          breaks("12 edit on its way", "a selection " + std::to_string(a.range.location) + "," +
                                           std::to_string(a.range.length) + " sent " +
                                           std::to_string(a.sentAt - editSelected->at) + " s after the edit, " +
                                           report.code);
    }
    // Once the user acted, of our put-backs only the one on its way may still be applied.
    if (acts && !reports.empty() && selectionsAppliedAfter(actedAt, reports[0].at) > 1)
      breaks("10 one selection",
             std::to_string(selectionsAppliedAfter(actedAt, reports[0].at)) + " put-backs applied after the click, " +
                 report.code);
    // Our selections once the user acted: the in-place edit's own (a selection followed by its text, the
    // caret right after it, and within the apply command a selection of a range, the edit's or its
    // repair's, whose wait the user's action ended) are the transfer's; any other is the fix's.
    auto selectionsAfter = [&](std::size_t from) {
      const auto& w = h.desktop->attributeWrites;
      std::string found;
      for (std::size_t i = from; i < w.size(); ++i) {
        if (w[i].element != field->id || w[i].name != "AXSelectedTextRange") continue;
        const bool editsSelection = i + 1 < w.size() && w[i + 1].name == "AXSelectedText";
        const bool editsCaret = i > 0 && w[i - 1].name == "AXSelectedText";
        const AXRange* r = w[i].value.get<AXRange>();
        if (r && !editsSelection && !editsCaret && !(i < applyWrites && r->length > 0))
          found += " " + std::to_string(r->location) + "," + std::to_string(r->length);
      }
      return found;
    };
    if (writesWhenActed && !selectionsAfter(*writesWhenActed).empty())
      breaks("7 selection", "after the user acted:" + selectionsAfter(*writesWhenActed) + " " + reports[0].code);
    if (writesWhenSignalled && !selectionsAfter(*writesWhenSignalled).empty())
      breaks("7 selection", "after the signal:" + selectionsAfter(*writesWhenSignalled) + " " + reports[0].code);
    if (std::any_of(pastes.begin(), pastes.end(), [](const PasteCall& p) { return p.afterSignal; }))
      breaks("7 selection", "a paste after the signal");
  }
  onEmit = nullptr;
  std::string summary = "gap rounds " + std::to_string(gaps);
  for (const auto& [check, seeds] : broken) {
    summary += "; " + check + " broken in " + std::to_string(seeds.size()) + " rounds, seeds";
    for (std::size_t i = 0; i < seeds.size() && i < 12; ++i) summary += " " + std::to_string(seeds[i]);
  }
  RecordProperty("summary", summary);
  EXPECT_TRUE(broken.empty()) << summary;
}

// ---- The host's apply and ignore commands ----

TEST_F(LiveCheckFixesTest, HostApplyAndIgnoreCommandsAreValidated) {
  struct Case {
    const char* line;
    const char* applied;  // the code of the one "applied" event, or none
    const char* issueId;
  };
  const Case cases[] = {
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:8:tomorow"})", nullptr, nullptr},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:8:tomorow","replacement":3})", nullptr, nullptr},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:8:tomorow","replacement":null})", nullptr, nullptr},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:8:tomorow","replacement":["x"]})", nullptr, nullptr},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","replacement":"tomorrow"})", "LIVE_CHECK_ISSUE_GONE", ""},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":7,"replacement":"tomorrow"})", "LIVE_CHECK_ISSUE_GONE", ""},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE"})", nullptr, nullptr},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_IGNORE","issueId":["spelling:8:tomorow"]})", nullptr, nullptr},
  };
  holdText(u"See you tomorow. Fine.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::size_t before = h.outLines().size();
    h.send(c.line);
    auto lines = h.outJson();
    if (!c.applied) {
      EXPECT_EQ(lines.size(), before);
      continue;
    }
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), (Json{{"liveCheck",
                                   {{"event", "applied"}, {"issueId", c.issueId}, {"ok", false}, {"code", c.applied}}}}));
  }
  EXPECT_EQ(field->text, u"See you tomorow. Fine.");
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"spelling:8:tomorow"});
  // An empty replacement is a replacement: the word is removed.
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:8:tomorow","replacement":""})");
  EXPECT_EQ(field->text, u"See you . Fine.");
  EXPECT_EQ(written("applied").back()["code"], "IN_PLACE_OK");
}

// ---- The host's assist result ----

class AssistResultTest : public LiveCheckFixesTest {
 protected:
  static constexpr const char* kSentence = "We meet tomorow at noon.";
  void SetUp() override {
    LiveCheckFixesTest::SetUp();
    holdText(u"Intro. We meet tomorow at noon.");
    ASSERT_TRUE(rig.overlay);
    engine().choices.pendingAssist =
        NorvLiveCheck::PendingAssist{"REQ-7", "alternatives", "spelling:15:tomorow", {7, 24}, toUtf16(kSentence), {}};
  }
  void answer(Json result) {
    result["type"] = "NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT";
    h.send(result.dump());
  }
  const NorvAssistState* shown() {
    const auto& assist = rig.overlay->assist();
    if (!assist) return nullptr;
    EXPECT_EQ(assist->itemID, "spelling:15:tomorow");
    return &assist->state;
  }
};

TEST_F(AssistResultTest, AnAnswerToAnotherRequestOrToNoneIsDropped) {
  answer({{"requestId", "REQ-8"}, {"options", {"We meet tomorrow at noon."}}});
  answer({{"requestId", "REQ-"}, {"options", {"We meet tomorrow at noon."}}});
  answer({{"options", {"We meet tomorrow at noon."}}});
  answer({{"requestId", 7}, {"options", {"We meet tomorrow at noon."}}});
  EXPECT_EQ(shown(), nullptr);
  EXPECT_TRUE(engine().choices.pendingAssist->options.empty());

  engine().choices.pendingAssist.reset();  // the card closed
  answer({{"requestId", "REQ-7"}, {"options", {"We meet tomorrow at noon."}}});
  EXPECT_EQ(shown(), nullptr);
}

TEST_F(AssistResultTest, OptionsAreFilteredAndTheirChangedWordsMarked) {
  answer({{"requestId", "REQ-7"},
          {"options",
           {"We meet tomorrow at noon.", "", "   \n", kSentence, "We meet\u00A0tomorrow at noon sharp.",
            "Today we meet tomorrow at noon."}}});
  const auto* state = shown();
  ASSERT_NE(state, nullptr);
  const auto* results = std::get_if<NorvAssistResults>(state);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->title, u"Alternatives");  // the label of the pressed action
  std::vector<std::u16string> kept{u"We meet tomorrow at noon.", u"We meet\u00A0tomorrow at noon sharp.",
                                   u"Today we meet tomorrow at noon."};
  EXPECT_EQ(results->options, kept);
  EXPECT_EQ(engine().choices.pendingAssist->options, kept);  // still pending, for the card's choice
  ASSERT_EQ(results->ranges.size(), 3u);
  EXPECT_EQ(results->ranges[0], (std::vector<NorvTextRange>{{8, 8}}));
  EXPECT_EQ(results->ranges[2], (std::vector<NorvTextRange>{{0, 8}, {14, 8}}));
}

TEST_F(AssistResultTest, TheTitleIsTheHostsOrTheActionsLabelOrAlternatives) {
  struct Case {
    std::vector<NorvLiveCardAction> actions;
    Json title;  // null: absent
    std::u16string expected;
  };
  const Case cases[] = {
      {{{"alternatives", "Other ways", std::nullopt, std::nullopt}}, nullptr, u"Other ways"},
      {{{"shorter", "Shorter", std::nullopt, std::nullopt}}, nullptr, u"Alternatives"},
      {{{"alternatives", "Other ways", std::nullopt, std::nullopt}}, "", u""},
      {{{"alternatives", "Other ways", std::nullopt, std::nullopt}}, 5, u"Other ways"},
      {{{"alternatives", "Other ways", std::nullopt, std::nullopt}}, "Rewrites", u"Rewrites"},
  };
  for (const auto& c : cases) {
    engine().settings.cardActions = c.actions;
    Json result{{"requestId", "REQ-7"}, {"options", {"We meet tomorrow at noon."}}};
    if (!c.title.is_null()) result["title"] = c.title;
    answer(result);
    const auto* results = std::get_if<NorvAssistResults>(shown());
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->title, c.expected) << c.title;
  }
}

TEST_F(AssistResultTest, WithoutOptionsTheCardShowsWhy) {
  struct Case {
    Json options;  // null: absent
    Json error;
    Json message;
    std::u16string expected;
  };
  const Case cases[] = {
      {Json::array({kSentence, " "}), "empty", nullptr, u"This sentence already reads well."},
      {nullptr, "empty", "   ", u"This sentence already reads well."},
      {Json::array(), "timeout", nullptr, u"Couldn\u2019t write suggestions right now."},
      {nullptr, nullptr, nullptr, u"Couldn\u2019t write suggestions right now."},
      {nullptr, 3, nullptr, u"Couldn\u2019t write suggestions right now."},
      {Json::array({"We meet tomorrow at noon.", 4}), nullptr, nullptr, u"Couldn\u2019t write suggestions right now."},
      {"We meet tomorrow at noon.", "empty", nullptr, u"This sentence already reads well."},
      {nullptr, "empty", " Try later ", u" Try later "},
  };
  for (const auto& c : cases) {
    Json result{{"requestId", "REQ-7"}, {"title", "Shorter"}};
    if (!c.options.is_null()) result["options"] = c.options;
    if (!c.error.is_null()) result["error"] = c.error;
    if (!c.message.is_null()) result["message"] = c.message;
    answer(result);
    const auto* failed = std::get_if<NorvAssistFailed>(shown());
    ASSERT_NE(failed, nullptr) << result.dump();
    EXPECT_EQ(failed->title, u"Shorter");
    EXPECT_EQ(failed->message, c.expected) << result.dump();
    EXPECT_TRUE(engine().choices.pendingAssist);  // the request stays
    EXPECT_TRUE(engine().choices.pendingAssist->options.empty());
  }
}

}  // namespace
}  // namespace norv::testing
