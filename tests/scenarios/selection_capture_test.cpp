// When the selection road copies through the clipboard: across the passes of one retrieval, for
// right-to-left text in browsers, and for rich content. Copies are counted as the desktop saw them.
#include <gtest/gtest.h>

#include <functional>

#include "core/text.h"
#include "scenarios/selection_scenario.h"

namespace norv {
namespace {

using testing::kCommand;
using testing::kKeyE;
using testing::kOption;
using testing::kShift;
using testing::kBrowser;
using testing::kTextEdit;
using testing::SelectionScenario;

constexpr std::uint16_t kKeyC = 8;
const char* kThreePasses = "0,0.1,0.2";

// Copy requests the applications received: Copy menu presses and Command-C key downs.
int copies(SelectionScenario& s) {
  int n = s.desktop().axCalls["action:AXPress"];
  for (const auto& d : s.desktop().deliveries)
    n += d.event.type == EventType::KeyDown && d.event.keyCode == kKeyC && (d.event.flags & EventFlags::Command) ? 1 : 0;
  return n;
}

// The passes that ran and the copies issued, in order: "p0", "copy", "p1", ...
std::vector<std::string> passesAndCopies(const SelectionScenario& s) {
  std::vector<std::string> out;
  for (const auto& line : s.debug("")) {
    if (line.rfind("attempt pass=", 0) == 0) out.push_back("p" + line.substr(13, line.find(' ', 13) - 13));
    if (line.rfind("copy issued", 0) == 0) out.push_back("copy");
  }
  return out;
}

// The demo text area shows only what the test puts in it.
void setText(SelectionScenario& s, std::int32_t pid, const std::u16string& text) {
  auto field = s.desktop().app(pid)->focusedText();
  field->text = text;
  field->selection = {0, 0};
}

using V = std::vector<std::string>;

// Passes "0,0.1,0.2" in an app whose Accessibility read is empty: the first pass that needs a copy
// makes it, a later pass before the last never does, and the last pass retries only when the earlier
// copy found nothing.
TEST(SelectionCapture, ClipboardCopiesAcrossPasses) {
  struct Case {
    const char* name;
    std::uint64_t flags;
    std::function<void(SelectionScenario&)> setup;  // before the drag, which releases at 0.3 s
    V timeline;
    int copies;
    const char* text;  // the payload, or nullptr for none
  };
  const auto selectMeeting = [](SelectionScenario& s) { s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting")); };
  const auto books = [](const std::u16string& text) {
    return [text](SelectionScenario& s) {
      s.desktop().app(kTextEdit)->bundleID = "com.apple.iBooksX";
      setText(s, kTextEdit, text);
      s.desktop().userSelect(kTextEdit, {0, static_cast<std::int64_t>(text.size())});
    };
  };
  const Case cases[] = {
      {"first copy finds it", kOption, selectMeeting, {"p0", "copy"}, 1, "meeting"},
      {"nothing selected: first pass and one retry on the last", kOption, [](SelectionScenario&) {},
       {"p0", "copy", "p1", "p2", "copy"}, 2, nullptr},
      {"selected during the first copy's wait: the retry finds it", kOption,
       [&](SelectionScenario& s) { s.desktop().at(0.5, [&s] { s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting")); }); },
       {"p0", "copy", "p1", "p2", "copy"}, 2, "meeting"},
      // The copy held only a citation: it counts as found, so the last pass does not copy again.
      {"first copy found only a citation", kOption,
       books(u"\u200B\n\nExcerpt From\nA Book\nA. Writer"), {"p0", "copy", "p1", "p2"}, 1, nullptr},
      {"citation stripped from a found sentence", kOption,
       books(u"It was a bright cold day.\n\nExcerpt From\nA Book\nA. Writer"), {"p0", "copy"}, 1,
       "It was a bright cold day."},
      {"without Option never", 0, [](SelectionScenario&) {}, {"p0", "p1", "p2"}, 0, nullptr},
      {"without Option never, even with a selection", 0, selectMeeting, {"p0", "p1", "p2"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s(testing::Env{{"NORV_OBSERVER_PASSES", kThreePasses}});
    s.hideSelectionFromAccessibility();
    s.start();
    c.setup(s);
    s.optionDrag({300, 160}, std::nullopt, c.flags);
    s.run(3.0);
    EXPECT_EQ(passesAndCopies(s), c.timeline);
    EXPECT_EQ(copies(s), c.copies);
    auto sel = s.selections();
    if (c.text) {
      ASSERT_EQ(sel.size(), 1u);
      EXPECT_EQ(sel[0]["text"], c.text);
    } else {
      EXPECT_TRUE(sel.empty());
      EXPECT_EQ(s.plainLines("selected is empty"), c.flags ? 1 : 0);
    }
    EXPECT_EQ(s.desktop().pasteboard.plainText(), "earlier clipboard");
  }
}

// The attempt belongs to one retrieval: the next one copies on its own first pass again.
TEST(SelectionCapture, ANewRetrievalCopiesAgain) {
  SelectionScenario s(testing::Env{{"NORV_OBSERVER_PASSES", kThreePasses}});
  s.hideSelectionFromAccessibility();
  s.start();
  s.optionDrag({300, 160}, s.rangeOf(u"meeting"));
  s.run(2.0);
  ASSERT_EQ(s.selections().size(), 1u);
  EXPECT_EQ(copies(s), 1);
  s.desktop().userSelect(kTextEdit, {0, 0});
  s.optionDrag({300, 160}, std::nullopt);
  s.run(3.0);
  EXPECT_EQ(passesAndCopies(s), (V{"p0", "copy", "p0", "copy", "p1", "p2", "copy"}));
  EXPECT_EQ(copies(s), 3);
}

// The last pass is the last in the list, not the latest: with "0.4,0.1" it runs first, copies, and
// ends the retrieval; the pass at 0.4 s neither copies nor writes a second miss.
TEST(SelectionCapture, LastPassByListPosition) {
  SelectionScenario s(testing::Env{{"NORV_OBSERVER_PASSES", "0.4,0.1"},
                                   {"NORV_OBSERVER_SHORTCUTS", R"({"translate":"cmd+E"})"}});
  s.hideSelectionFromAccessibility();
  s.start();
  s.desktop().userKey(kKeyE, kCommand);
  s.run(2.0);
  EXPECT_EQ(passesAndCopies(s), (V{"p1", "copy", "p0"}));
  EXPECT_EQ(copies(s), 1);
  EXPECT_EQ(s.misses().size(), 1u);
  EXPECT_EQ(s.plainLines("selected is empty"), 1);
}

// The decision of one call, by the retrieval state it finds.
TEST(SelectionCapture, CopyDecision) {
  struct Case {
    const char* name;
    bool reporting;
    std::uint64_t attempted;  // clipboardAttemptedSequence, relative: 0 none, 1 this retrieval, 2 the one before
    bool succeeded;
    bool allow, force;
    bool copies;
  };
  const Case cases[] = {
      {"no copy yet", true, 0, false, false, false, true},
      {"copy from the retrieval before", true, 2, true, false, false, true},
      {"copied, not the last pass", true, 1, false, false, false, false},
      {"copied and failed, last pass", true, 1, false, true, false, true},
      {"copied and found, last pass", true, 1, true, true, false, false},
      {"not reporting, last pass", false, 0, false, true, false, false},
      {"forced after a found copy", true, 1, true, false, true, true},
      {"forced while not reporting", false, 1, true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s;
    s.hideSelectionFromAccessibility();
    s.start();
    auto& o = s.observer();
    o.sequence = 7;
    o.emitOnCapture = c.reporting;
    o.emitOnCaptureSequence = 7;
    o.clipboardAttemptedSequence = c.attempted == 0 ? 0 : c.attempted == 1 ? 7 : 6;
    o.clipboardAttemptSucceeded = c.succeeded;
    const auto attemptedBefore = o.clipboardAttemptedSequence;
    o.captureSelectedText(c.allow, c.force);
    EXPECT_EQ(copies(s), c.copies ? 1 : 0);
    if (c.force) {  // the retrieval's own record is left alone
      EXPECT_EQ(o.clipboardAttemptedSequence, attemptedBefore);
      EXPECT_EQ(o.clipboardAttemptSucceeded, c.succeeded);
    } else if (c.copies) {
      EXPECT_EQ(o.clipboardAttemptedSequence, 7u);
      EXPECT_FALSE(o.clipboardAttemptSucceeded);  // nothing selected
    }
  }
  // A stale reporting flag from an older retrieval does not report.
  SelectionScenario s;
  s.hideSelectionFromAccessibility();
  s.start();
  s.observer().sequence = 7;
  s.observer().emitOnCapture = true;
  s.observer().emitOnCaptureSequence = 6;
  s.observer().captureSelectedText(true, false);
  EXPECT_EQ(copies(s), 0);
}

// A browser's Accessibility text in right-to-left scripts is replaced by its copy when a reporting
// retrieval can copy; the copy comes in logical order, unlike the Accessibility text here.
TEST(SelectionCapture, RightToLeftTextInBrowsers) {
  const std::u16string arabicAX = u"\u0645\u0644\u0627\u0639\u0644\u0627 \u0627\u0628\u062D\u0631\u0645";
  const std::string arabicCopy = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  const std::u16string hebrewAX = u"\u05DD\u05D5\u05DC\u05E9";
  const std::string hebrewCopy = "\u05E9\u05DC\u05D5\u05DD";
  struct Case {
    const char* name;
    const char* bundleID;
    std::u16string axText;
    std::uint64_t flags;
    std::optional<std::string> copyGives;  // the app's copy; none: the copy changes nothing
    int copies;
    std::string expected;  // the payload, or what the read returns when the retrieval does not report
  };
  const Case cases[] = {
      {"Chromium browser, Arabic, copy found", "com.google.Chrome", arabicAX, kOption, arabicCopy, 1, arabicCopy},
      {"Chromium browser, Arabic, copy empty", "com.google.Chrome", arabicAX, kOption, std::nullopt, 1,
       toUtf8(arabicAX)},
      {"copy of blanks only keeps the Accessibility text", "com.microsoft.edgemac", arabicAX, kOption,
       std::string(" \u00A0\n"), 1, toUtf8(arabicAX)},
      {"Safari, Hebrew, copy found", "com.apple.Safari", hebrewAX, kOption, hebrewCopy, 1, hebrewCopy},
      {"Safari, Hebrew, not reporting", "com.apple.Safari", hebrewAX, 0, hebrewCopy, 0, toUtf8(hebrewAX)},
      {"browser, Latin text", "com.google.Chrome", u"plain words", kOption, std::string("other"), 0, "plain words"},
      {"not a browser, Arabic", "com.example.Browser", arabicAX, kOption, arabicCopy, 0, toUtf8(arabicAX)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s;
    SimApp& browser = *s.desktop().app(kBrowser);
    browser.bundleID = c.bundleID;
    browser.reactions["copy"].ignore = true;
    setText(s, kBrowser, c.axText);
    s.start();
    s.desktop().bringToFront(kBrowser);
    s.desktop().userSelect(kBrowser, {0, static_cast<std::int64_t>(c.axText.size())});
    s.desktop().userDrag({150, 210}, {200, 210}, 0.3, c.flags);
    // The browser's own copy lands while the observer waits for it (pass at 0.33 s, wait 0.5 s).
    if (c.copyGives) s.desktop().at(0.5, [&s, text = *c.copyGives] { s.desktop().userCopy(text); });
    s.run(1.5);
    EXPECT_EQ(copies(s), c.copies);
    if (c.flags) {
      auto sel = s.selections();
      ASSERT_EQ(sel.size(), 1u);
      EXPECT_EQ(sel[0]["text"], c.expected);
      EXPECT_EQ(sel[0]["bundleID"], c.bundleID);
    } else {
      EXPECT_TRUE(s.h.outLines().empty());
      auto read = s.observer().captureSelectedText(true, false);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->text, c.expected);
      EXPECT_EQ(copies(s), 0);
    }
  }
}

// "proofread": the rich copy is made once per retrieval and its result kept for the rest of it.
TEST(SelectionCapture, RichContentOncePerRetrieval) {
  struct Case {
    const char* name;
    bool axEmpty;
    V timeline;
  };
  const Case cases[] = {
      {"Accessibility text, one rich copy", false, {"p0", "copy"}},
      {"clipboard text, then one rich copy", true, {"p0", "copy", "copy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionScenario s(testing::Env{{"NORV_OBSERVER_PASSES", kThreePasses},
                                     {"NORV_OBSERVER_SHORTCUTS", R"({"proofread":"cmd+shift+E"})"}});
    if (c.axEmpty) s.hideSelectionFromAccessibility();
    s.start();
    s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
    s.desktop().userKey(kKeyE, kCommand | kShift);
    s.run(3.0);
    EXPECT_EQ(passesAndCopies(s), c.timeline);
    auto sel = s.selections();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_NE(sel[0].value("html", "").find("<span>meeting</span>"), std::string::npos);

    // Later in the same retrieval: the kept result, without a copy.
    auto& o = s.observer();
    const int before = copies(s);
    auto again = o.enrichedHTML("meeting");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, "meeting");
    EXPECT_EQ(copies(s), before);
  }
}

// A rich copy whose letters differ from the captured text is dropped and tried again; a new
// retrieval forgets the kept result.
TEST(SelectionCapture, RichContentRetriedUntilItMatches) {
  SelectionScenario s;
  s.start();
  s.desktop().userSelect(kTextEdit, s.rangeOf(u"meeting"));
  auto& o = s.observer();
  o.startRetrieval(true, "proofread");
  EXPECT_FALSE(o.enrichedHTML("another text"));
  EXPECT_FALSE(o.enrichedHTML("another text"));
  EXPECT_EQ(copies(s), 2);
  EXPECT_EQ(s.debug("rich-content enrichment discarded").size(), 2u);
  // Letters match across spacing, punctuation and digits.
  EXPECT_TRUE(o.enrichedHTML(" meet-ing 42!"));
  EXPECT_TRUE(o.enrichedHTML("anything"));  // kept: no copy, no comparison
  EXPECT_EQ(copies(s), 3);
  o.startRetrieval(true, "proofread");
  EXPECT_TRUE(o.enrichedHTML("meeting"));
  EXPECT_EQ(copies(s), 4);
  o.startRetrieval(true, "Proofread");
  EXPECT_FALSE(o.enrichedHTML("meeting"));
  EXPECT_EQ(copies(s), 4);
}

}  // namespace
}  // namespace norv
