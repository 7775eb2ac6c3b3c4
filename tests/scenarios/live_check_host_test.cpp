// Suggestion and readability requests to the host and its answers, on the demo desktop in virtual
// time: what is sent and when, what is withdrawn, and how answers become issues. The field is the
// focused text area of "TextEdit" (pid 501), emptied at the start; request ids are "REQ-1", "REQ-2", ...
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

constexpr const char* kSuggestionsOn = R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"suggestions":true})";

std::vector<std::string> sentencesOf(const Json& event) {
  std::vector<std::string> list;
  for (const auto& s : event.value("sentences", Json::array())) list.push_back(s.get<std::string>());
  return list;
}

class LiveCheckHostTest : public ::testing::Test, public LiveCheckScene {
 protected:
  void SetUp() override {
    start(kTextEdit);
    h.desktop->setValue(*field, u"");
  }
  // Checking on with `command`, the editor's field held (and checked at once).
  void enableAndHold(const char* command = kSuggestionsOn) { LiveCheckScene::enableAndHold(command); }
  // Sets the field's text without the engine reading it, then offers its sentences for suggestions
  // with the caret at `caret` (none: unreadable) and typing idle or not.
  std::vector<std::string> offer(const std::u16string& text, std::optional<std::int64_t> caret, bool idle) {
    std::size_t before = rig.events("suggest").size();
    field->text = text;
    field->readErrors.erase("AXSelectedTextRange");
    if (caret) field->selection = {*caret, 0};
    else field->readErrors["AXSelectedTextRange"] = AXErr::CannotComplete;
    engine().pending.typingIdle = idle;
    engine().requestSuggestions(engine().sentenceRanges(text));
    auto events = rig.events("suggest");
    return events.size() > before ? sentencesOf(events.back()) : std::vector<std::string>{};
  }
  void answer(const Json& command) { h.send(command.dump()); }
};

// A host answer whose body is dropped would otherwise vanish without a trace: the debug log names the
// command and the field.
TEST_F(LiveCheckHostTest, DroppedBodiesNameTheFieldInTheDebugLog) {
  h.observer->settings.debugEnabled = true;
  enableAndHold();
  struct Case {
    const char* command;
    const char* line;
  };
  const Case cases[] = {
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT","requestId":"REQ-1","results":"oops"})",
       "live check: NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT dropped: results is not a list of objects"},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT","requestId":7,"results":[]})",
       "live check: NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT dropped: requestId is not a string: it answers no request"},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT","results":[{"sentence":"a"},1]})",
       "live check: NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT dropped: results is not a list of objects"},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_APPLY","issueId":"spelling:0:x","replacement":3})",
       "live check: NORV_OBSERVER_LIVE_CHECK_APPLY dropped: replacement is not a string"},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT","requestId":false,"options":["x"]})",
       "live check: NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT dropped: requestId is not a string"},
      {R"({"type":"NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT","requestId":"REQ-9","options":["x"]})",
       "live check: NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT dropped: requestId is not the open assist request's"},
  };
  for (const auto& c : cases) {
    h.err.clear();
    h.send(c.command);
    const auto err = h.errLines();
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [&](const std::string& l) { return l.ends_with(c.line); }))
        << c.command << " -> " << ::testing::PrintToString(err);
  }
}

TEST_F(LiveCheckHostTest, ASentenceTypedIsAskedForOnceAfterTheIdlePauseAndWithdrawnWhenDeleted) {
  enableAndHold();
  const std::u16string sentence = u"We will meet the team tomorrow.";
  h.desktop->userType(sentence);
  const double lastKey = (sentence.size() - 1) * 0.05;
  h.loop.runFor(lastKey + 1.99);
  EXPECT_EQ(field->text, sentence);
  EXPECT_TRUE(rig.events("suggest").empty());  // the check ran, but suggestions wait for the pause
  // The check asked for readability meanwhile.
  ASSERT_EQ(rig.events("readability").size(), 1u);
  EXPECT_EQ(rig.events("readability")[0],
            (Json{{"event", "readability"}, {"requestId", "REQ-1"}, {"sentences", {toUtf8(sentence)}}}));

  h.loop.runFor(0.02);
  auto suggests = rig.events("suggest");
  ASSERT_EQ(suggests.size(), 1u);
  EXPECT_EQ(suggests[0], (Json{{"event", "suggest"},
                               {"requestId", "REQ-2"},
                               {"sentences", {toUtf8(sentence)}},
                               {"bundleID", "com.example.TextEdit"},
                               {"appName", "TextEdit"},
                               {"windowTitle", "Notes"}}));  // no "mode" outside server-check mode
  EXPECT_EQ(engine().requests.pendingSuggest.at("REQ-2"), std::vector<std::u16string>{sentence});
  h.loop.runFor(10);
  EXPECT_EQ(rig.events("suggest").size(), 1u);  // asked once

  // The user deletes the sentence before the host answers: the request is withdrawn.
  edit(u"");
  auto cancels = rig.events("suggest-cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0], (Json{{"event", "suggest-cancel"}, {"requestId", "REQ-2"}}));
  EXPECT_TRUE(engine().requests.pendingSuggest.empty());
  EXPECT_TRUE(engine().requests.suggestRequested.empty());

  // Typed again, it is asked for again.
  edit(sentence);
  h.loop.runFor(2.01);
  suggests = rig.events("suggest");
  ASSERT_EQ(suggests.size(), 2u);
  EXPECT_EQ(sentencesOf(suggests[1]), std::vector<std::string>{toUtf8(sentence)});
}

TEST_F(LiveCheckHostTest, ARequestWithASurvivingSentenceStaysAndAnotherEditSendsOnlyTheEditedSentence) {
  enableAndHold();
  edit(u"We will meet the team tomorrow. Bring all the printed notes.");
  h.loop.runFor(2.01);
  ASSERT_EQ(rig.events("suggest").size(), 1u);
  EXPECT_EQ(sentencesOf(rig.events("suggest")[0]).size(), 2u);
  const std::string id = rig.events("suggest")[0]["requestId"];

  edit(u"We will meet the team tomorrow.");  // one of the two is gone
  EXPECT_TRUE(rig.events("suggest-cancel").empty());
  EXPECT_EQ(engine().requests.pendingSuggest.count(id), 1u);

  // The host answers the first; the user then writes a new second sentence.
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"},
              {"requestId", id},
              {"results", {{{"sentence", "We will meet the team tomorrow."}, {"suggestions", Json::array()}}}}});
  edit(u"We will meet the team tomorrow. Bring every printed note along.");
  h.loop.runFor(2.01);
  ASSERT_EQ(rig.events("suggest").size(), 2u);
  EXPECT_EQ(sentencesOf(rig.events("suggest")[1]), std::vector<std::string>{"Bring every printed note along."});
}

TEST_F(LiveCheckHostTest, WhichSentencesAreOffered) {
  enableAndHold();
  h.loop.runFor(3);
  std::u16string long600 = u"Word";
  while (long600.size() < 599) long600 += u" word";
  long600.resize(599);
  long600 += u".";
  ASSERT_EQ(long600.size(), 600u);
  const std::u16string long601 = u"A" + long600;

  struct Row {
    const char* what;
    std::u16string text;
    std::optional<std::int64_t> caret;
    bool idle;
    std::vector<std::string> sent;
  };
  const std::vector<Row> rows = {
      {"three words are too few", u"Three short words", std::nullopt, true, {}},
      {"four words", u"Four words go out", std::nullopt, true, {"Four words go out"}},
      {"600 units", long600, std::nullopt, true, {toUtf8(long600)}},
      {"601 units", long601, std::nullopt, true, {}},
      {"caret at the end of an unfinished sentence", u"We are typing this now", 22, false, {}},
      {"caret on its first unit", u"We are typing this now", 0, false, {}},
      {"caret just past it", u"We are typing this now ", 23, false, {"We are typing this now"}},
      {"unfinished but typing idle", u"We are typing this now", 22, true, {"We are typing this now"}},
      {"unreadable caret", u"We are typing this now", std::nullopt, false, {"We are typing this now"}},
      {"finished with ?", u"Are we typing this now?", 23, false, {"Are we typing this now?"}},
      {"finished with an Arabic question mark", u"Are we typing this now\u061F", 23, false,
       {toUtf8(u"Are we typing this now\u061F")}},
      {"finished with an ellipsis", u"We are typing this now\u2026", 23, false, {toUtf8(u"We are typing this now\u2026")}},
  };
  for (const auto& row : rows) {
    engine().requests.suggestRequested.clear();
    EXPECT_EQ(offer(row.text, row.caret, row.idle), row.sent) << row.what;
  }
}

TEST_F(LiveCheckHostTest, WordMinimumAndModeInServerCheck) {
  enableAndHold(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"check":true})");
  h.loop.runFor(3);
  EXPECT_EQ(offer(u"Two words", std::nullopt, true), std::vector<std::string>{"Two words"});
  EXPECT_TRUE(offer(u"One", std::nullopt, true).empty());
  EXPECT_EQ(rig.events("suggest").back()["mode"], "check");

  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"check":true,"local":false})");
  EXPECT_EQ(offer(u"One", std::nullopt, true), std::vector<std::string>{"One"});
}

TEST_F(LiveCheckHostTest, TheWindowTitleIsLeftOutWhenUnreadableAndKeptWhenEmpty) {
  enableAndHold();
  h.loop.runFor(3);
  auto window = h.desktop->app(kTextEdit)->windows().front();
  window->readErrors["AXTitle"] = AXErr::CannotComplete;
  ASSERT_FALSE(offer(u"Four words go out", std::nullopt, true).empty());
  EXPECT_EQ(rig.events("suggest").back(),
            (Json{{"event", "suggest"},
                  {"requestId", rig.events("suggest").back()["requestId"]},
                  {"sentences", {"Four words go out"}},
                  {"bundleID", "com.example.TextEdit"},
                  {"appName", "TextEdit"}}));
  window->readErrors.clear();
  window->attributes["AXTitle"] = AXValue(std::u16string());
  ASSERT_FALSE(offer(u"Five words go out now", std::nullopt, true).empty());
  EXPECT_EQ(rig.events("suggest").back()["windowTitle"], "");
}

TEST_F(LiveCheckHostTest, TenSentencesGoEightThenTwoAndEqualTextsGoTogether) {
  enableAndHold();
  h.loop.runFor(3);
  std::u16string text;
  for (int i = 0; i < 10; ++i) text += u"This is sentence number " + toUtf16(std::to_string(i)) + u". ";
  auto first = offer(text, std::nullopt, true);
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first.front(), "This is sentence number 0.");
  EXPECT_EQ(offer(text, std::nullopt, true),
            (std::vector<std::string>{"This is sentence number 8.", "This is sentence number 9."}));
  EXPECT_TRUE(offer(text, std::nullopt, true).empty());

  engine().requests.suggestRequested.clear();
  EXPECT_EQ(offer(u"Say it once more. Say it once more.", std::nullopt, true),
            (std::vector<std::string>{"Say it once more.", "Say it once more."}));
}

TEST_F(LiveCheckHostTest, AnAnswerBecomesIssuesAtFieldOffsetsWithTheKindsMapped) {
  // In server-check mode the host's spelling and grammar count too.
  enableAndHold(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"suggestions":true,"check":true})");
  edit(u"Hello there. We will meat the team tomorow, ok.");
  h.loop.runFor(2.01);
  ASSERT_EQ(rig.events("suggest").size(), 1u);
  const Json request = rig.events("suggest")[0];
  const std::string id = request["requestId"];
  EXPECT_EQ(request["mode"], "check");
  ASSERT_EQ(sentencesOf(request), (std::vector<std::string>{"Hello there.", "We will meat the team tomorow, ok."}));

  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"},
              {"requestId", id},
              {"headsUp", "Suggestions are limited today."},
              {"results",
               {{{"sentence", "We will meat the team tomorow, ok."},
                 {"suggestions",
                  {{{"start", 8}, {"end", 12}, {"replacement", "meet"}, {"reason", "Word choice"}},
                   {{"start", 22}, {"end", 29}, {"replacement", "tomorrow"}, {"kind", "spelling"}, {"reason", ""}},
                   {{"start", 29}, {"end", 30}, {"replacement", ""}, {"kind", "punctuation"}},
                   {{"start", 30}, {"end", 33}, {"replacement", "okay"}, {"kind", "Grammar"}}}}}}}});
  // "Hello there. " is 13 units: the sentence starts at 13.
  EXPECT_EQ(issueIDs(), (std::vector<std::string>{"suggestion:21:meat", "spelling:35:tomorow", "grammar:42:,",
                                                  "suggestion:43: ok"}));
  const auto& meat = engine().held.issues[0];
  EXPECT_EQ(meat.start, 21);
  EXPECT_EQ(meat.end, 25);
  EXPECT_EQ(meat.suggestions, std::vector<std::u16string>{u"meet"});
  EXPECT_EQ(meat.reason, u"Word choice");
  EXPECT_EQ(meat.source, "ai");
  EXPECT_FALSE(engine().held.issues[1].reason);  // an empty reason is none
  EXPECT_EQ(engine().held.issues[2].suggestions, std::vector<std::u16string>{u""});  // deletes the comma
  // The sentence the answer did not name stays requested.
  EXPECT_EQ(engine().requests.suggestRequested, std::set<std::u16string>{u"Hello there."});
  EXPECT_TRUE(engine().requests.pendingSuggest.empty());

  // Laid out at once: the overlay shows the marks, and the note.
  ASSERT_TRUE(rig.overlay);
  ASSERT_FALSE(rig.overlay->items().empty());
  EXPECT_EQ(rig.overlay->items()[0].id, "suggestion:21:meat");
  EXPECT_EQ(rig.overlay->headsUp, u"Suggestions are limited today.");

  // A later answer without a note clears it; one without "results" leaves it.
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"}, {"requestId", "REQ-x"}});
  EXPECT_TRUE(rig.overlay->headsUp);
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"}, {"results", Json::array()}});
  EXPECT_FALSE(rig.overlay->headsUp);
  EXPECT_FALSE(engine().requests.headsUp);
}

TEST_F(LiveCheckHostTest, AnAnswerWhileACheckIsPendingWaitsForTheCheck) {
  enableAndHold();
  edit(u"We will meat the team today.");
  ASSERT_TRUE(engine().pending.checkWork);
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"},
              {"results",
               {{{"sentence", "We will meat the team today."},
                 {"suggestions", {{{"start", 8}, {"end", 12}, {"replacement", "meet"}}}}}}}});
  EXPECT_EQ(engine().caches.suggested.size(), 1u);  // cached at once (never asked for: still taken)
  EXPECT_TRUE(engine().held.issues.empty());
  h.loop.runFor(0.61);
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"suggestion:8:meat"});
}

TEST_F(LiveCheckHostTest, AnAnswerWithoutResultsFreesItsSentencesToBeAskedAgain) {
  enableAndHold();
  edit(u"We will meet the team tomorrow.");
  h.loop.runFor(2.01);
  ASSERT_EQ(rig.events("suggest").size(), 1u);
  const std::string id = rig.events("suggest")[0]["requestId"];
  ASSERT_EQ(engine().requests.suggestRequested.size(), 1u);

  // Missing, of the wrong type, or an array with one non-object: all count as no results.
  for (const Json& results : {Json(), Json("none"), Json::array({Json::object(), 1})}) {
    engine().requests.pendingSuggest[id] = {u"We will meet the team tomorrow."};
    engine().requests.suggestRequested = {u"We will meet the team tomorrow."};
    Json command{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"}, {"requestId", id}};
    if (!results.is_null()) command["results"] = results;
    answer(command);
    EXPECT_TRUE(engine().requests.pendingSuggest.empty()) << results.dump();
    EXPECT_TRUE(engine().requests.suggestRequested.empty()) << results.dump();
    EXPECT_TRUE(engine().caches.suggested.empty()) << results.dump();
  }
  // The next trigger (a caret move on unchanged text) asks for the sentence again.
  field->selection = {engine().held.lastCaret == 3 ? 4 : 3, 0};
  h.loop.runFor(0.31);
  ASSERT_EQ(rig.events("suggest").size(), 2u);
  EXPECT_NE(rig.events("suggest")[1]["requestId"], id);
}

TEST_F(LiveCheckHostTest, ARetryAnswerCachesNothingAndAsksAgainThirtySecondsLater) {
  enableAndHold();
  edit(u"We will meet the team tomorrow. Bring all the printed notes.");
  h.loop.runFor(2.01);
  ASSERT_EQ(rig.events("suggest").size(), 1u);
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"},
              {"requestId", rig.events("suggest")[0]["requestId"]},
              {"retry", true},
              {"results",
               {{{"sentence", "We will meet the team tomorrow."},
                 {"suggestions", {{{"start", 0}, {"end", 2}, {"replacement", "Us"}}}}},
                {{"sentence", 7}},
                {{"sentence", "Bring all the printed notes."}}}}});
  EXPECT_TRUE(engine().caches.suggested.empty());
  EXPECT_EQ(engine().requests.suggestRequested.size(), 2u);  // not asked again meanwhile
  field->selection = {3, 0};
  h.loop.runFor(29.9);
  EXPECT_EQ(rig.events("suggest").size(), 1u);
  h.loop.runFor(0.11);
  auto suggests = rig.events("suggest");
  ASSERT_EQ(suggests.size(), 2u);
  EXPECT_EQ(sentencesOf(suggests[1]),
            (std::vector<std::string>{"We will meet the team tomorrow.", "Bring all the printed notes."}));
}

TEST_F(LiveCheckHostTest, AnAnswerAfterSuggestionsWereTurnedOffOnlyFreesItsSentences) {
  enableAndHold();
  edit(u"We will meat the team tomorrow.");
  h.loop.runFor(2.01);
  ASSERT_EQ(rig.events("suggest").size(), 1u);
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  engine().requests.suggestRequested = {u"We will meat the team tomorrow."};
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT"},
              {"results",
               {{{"sentence", "We will meat the team tomorrow."},
                 {"suggestions", {{{"start", 8}, {"end", 12}, {"replacement", "meet"}}}}}}}});
  EXPECT_TRUE(engine().requests.suggestRequested.empty());
  EXPECT_TRUE(engine().caches.suggested.empty());
  EXPECT_TRUE(engine().held.issues.empty());
}

// One answer adds at most so much: its first sentences, and the first entries of each; the rest is
// dropped with one debug line. A non-object past the limit still makes the list count as missing.
TEST_F(LiveCheckHostTest, AnAnswerPastTheLimitsKeepsItsFirstSentencesAndEntriesWithOneDebugLine) {
  h.observer->settings.debugEnabled = true;
  enableAndHold();
  const std::size_t sentences = NorvLiveCheckLimits::answerSentences, entries = NorvLiveCheckLimits::sentenceEntries;
  const std::string wide(entries + 60, 'a');
  struct Case {
    const char* type;
    const char* list;
    FindingCache& cache;
  };
  const Case cases[] = {{"NORV_OBSERVER_LIVE_CHECK_SUGGEST_RESULT", "suggestions", engine().caches.suggested},
                        {"NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT", "highlights", engine().caches.style}};
  for (const auto& c : cases) {
    Json many = Json::array(), mixed = Json::array();
    for (std::size_t i = 0; i < entries + 50; ++i) {
      many.push_back({{"start", i}, {"end", i + 1}, {"replacement", "b"}});
      mixed.push_back(i == entries + 10 ? Json(7) : Json{{"start", i}, {"end", i + 1}, {"replacement", "b"}});
    }
    Json results = {{{"sentence", wide}, {c.list, many}}, {{"sentence", "mixed " + wide}, {c.list, mixed}}};
    for (std::size_t i = results.size(); i < sentences + 5; ++i)
      results.push_back({{"sentence", "Sentence " + std::to_string(i) + "."}});
    h.err.clear();
    c.cache.clear();
    answer(Json{{"type", c.type}, {"results", results}});

    ASSERT_EQ(c.cache.size(), sentences) << c.type;
    const auto& kept = c.cache.at(toUtf16(wide));
    ASSERT_EQ(kept.size(), entries) << c.type;
    EXPECT_EQ(kept.back().start, static_cast<std::int64_t>(entries - 1));
    EXPECT_TRUE(c.cache.at(u"mixed " + toUtf16(wide)).empty()) << c.type;
    EXPECT_FALSE(c.cache.contains(toUtf16("Sentence " + std::to_string(sentences) + ".")));
    std::vector<std::string> cut;
    for (const auto& line : h.errLines())
      if (line.find("over its limits") != std::string::npos) cut.push_back(line);
    ASSERT_EQ(cut.size(), 1u) << ::testing::PrintToString(h.errLines());
    EXPECT_TRUE(cut[0].ends_with(std::string("live check: ") + c.type + " over its limits: sentences past the first " +
                                 std::to_string(sentences) + " dropped; " + c.list + " past the first " +
                                 std::to_string(entries) + " of a sentence dropped in 1 sentence"))
        << cut[0];
  }
}

TEST_F(LiveCheckHostTest, ReadabilityGoesInBatchesOfFortyAndItsAnswersMarkAndUnmark) {
  enableAndHold(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");  // readability needs no setting
  std::u16string text;
  for (int i = 0; i < 45; ++i) text += u"Line " + toUtf16(std::to_string(i)) + u" reads well. ";
  edit(text);
  h.loop.runFor(0.61);
  auto batches = rig.events("readability");
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(sentencesOf(batches[0]).size(), 40u);
  EXPECT_EQ(engine().requests.styleRequested.size(), 40u);
  edit(text + u"Extra.");
  h.loop.runFor(0.61);
  batches = rig.events("readability");
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(sentencesOf(batches[1]).size(), 6u);  // the other five and the new one
  EXPECT_TRUE(rig.events("suggest").empty());     // suggestions are off

  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT"},
              {"requestId", "ignored"},
              {"results",
               {{{"sentence", "Line 0 reads well."},
                 {"highlights",
                  {{{"start", 7}, {"end", 17}, {"reason", ""}, {"kind", "hard"}},
                   {{"start", 0}, {"end", 99}},
                   {{"start", 0}, {"end", 4}, {"suggestion", "Row"}}}}}}}});
  EXPECT_EQ(engine().requests.styleRequested.size(), 45u);
  EXPECT_EQ(issueIDs(), (std::vector<std::string>{"style:0:Line", "style:7:reads well"}));
  const auto& hard = engine().held.issues[1];
  EXPECT_EQ(hard.reason, u"");  // kept even when empty
  EXPECT_EQ(hard.category, "hard");
  EXPECT_EQ(hard.source, "readability");
  EXPECT_TRUE(hard.suggestions.empty());
  EXPECT_EQ(engine().held.issues[0].suggestions, std::vector<std::u16string>{u"Row"});

  // An empty answer for the sentence takes its marks away.
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT"},
              {"results", {{{"sentence", "Line 0 reads well."}, {"highlights", Json::array()}}}}});
  EXPECT_TRUE(engine().held.issues.empty());
  // A "results" array holding a non-object does nothing.
  answer(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_READABILITY_RESULT"},
              {"results", {{{"sentence", "Line 0 reads well."}, {"highlights", {{{"start", 0}, {"end", 4}}}}}, 3}}});
  EXPECT_TRUE(engine().held.issues.empty());
}

}  // namespace
}  // namespace norv::testing
