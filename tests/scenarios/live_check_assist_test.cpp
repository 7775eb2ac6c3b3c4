// Assist requests on the demo desktop in virtual time: the "assist" event and the card's loading
// state, a newer request replacing an older one, requests that cannot be made, and the sentence's
// screen lines. The field is the focused text area of "TextEdit" (pid 501).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/text.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {

constexpr const char* kOnWithActions =
    R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,)"
    R"("actions":[{"id":"alternatives","label":"Alternatives"},{"id":"pin:short","label":"Shorter"}]})";
constexpr const char* kTomorowId = "spelling:23:tomorow";

class LiveCheckAssistTest : public ::testing::Test, public LiveCheckScene {
 protected:
  void SetUp() override {
    rig.spell.misspelled = {{u"tomorow", {u"tomorrow", u"morrow"}}, {u"teh", {u"the"}}};
    start(kTextEdit);
    h.desktop->setValue(*field, u"Fine.\n\nWe will see you tomorow at teh station. Bye.");
  }
  void enableAndHold() { LiveCheckScene::enableAndHold(kOnWithActions); }
  // The host answers the pending request with these rewrites.
  void answer(std::vector<std::string> options) {
    ASSERT_TRUE(engine().choices.pendingAssist);
    h.send(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT"},
                {"requestId", engine().choices.pendingAssist->requestID},
                {"options", options}}
               .dump());
  }
  std::string lastRequestID() const { return "REQ-" + std::to_string(rig.requestIDs); }
  std::optional<NorvAssistState> loading(const std::string& item) {
    if (!rig.overlay || !rig.overlay->assist() || rig.overlay->assist()->itemID != item) return std::nullopt;
    return rig.overlay->assist()->state;
  }
};

TEST_F(LiveCheckAssistTest, TheEventCarriesTheSentenceItsFindingsItsContextAndTheAppAndTheCardLoads) {
  enableAndHold();
  ASSERT_EQ(engine().held.issues.size(), 2u);
  ASSERT_EQ(engine().held.issues[0].id, kTomorowId);
  engine().requestAssist(kTomorowId, "alternatives");
  const std::string id = lastRequestID();  // the readability request may have taken an earlier one

  auto events = rig.events("assist");
  ASSERT_EQ(events.size(), 1u);
  Json event = events[0];
  // The application's context keys are those of appContext(), as in the "suggest" event.
  const Json app = engine().appContext();
  EXPECT_EQ(app, (Json{{"bundleID", "com.example.TextEdit"}, {"appName", "TextEdit"}, {"windowTitle", "Notes"}}));
  for (auto& [key, value] : app.items()) {
    EXPECT_EQ(event[key], value) << key;
    event.erase(key);
  }
  Json expected{{"event", "assist"},
                {"requestId", id},
                {"action", "alternatives"},
                {"sentence", "We will see you tomorow at teh station."},
                {"issues", Json::array({{{"kind", "spelling"}, {"text", "tomorow"}, {"suggestion", "tomorrow"}},
                                        {{"kind", "spelling"}, {"text", "teh"}, {"suggestion", "the"}}})},
                {"context", "Fine.\n\nWe will see you tomorow at teh station. Bye."}};
  EXPECT_EQ(event, expected);

  ASSERT_TRUE(engine().choices.pendingAssist);
  const auto& pending = *engine().choices.pendingAssist;
  EXPECT_EQ(pending.requestID, id);
  EXPECT_EQ(pending.actionID, "alternatives");
  EXPECT_EQ(pending.issueID, kTomorowId);
  EXPECT_EQ(pending.sentenceRange, (NorvTextRange{7, 39}));  // after the leading blank lines
  EXPECT_EQ(pending.sentenceText, u"We will see you tomorow at teh station.");
  EXPECT_TRUE(pending.options.empty());
  EXPECT_EQ(loading(kTomorowId), NorvAssistState(NorvAssistLoading{u"Alternatives"}));
}

// The card shows what fits; one answer keeps at most so many options, and says once that it dropped
// the rest. A non-string past the limit still makes the whole list count as no options.
TEST_F(LiveCheckAssistTest, AnAnswerPastTheOptionLimitKeepsTheFirstOptionsWithOneDebugLine) {
  h.observer->settings.debugEnabled = true;
  enableAndHold();
  engine().requestAssist(kTomorowId, "alternatives");
  const std::size_t limit = NorvLiveCheckLimits::assistOptions;
  std::vector<std::string> options;
  for (std::size_t i = 0; i < limit + 40; ++i) options.push_back("Option " + std::to_string(i) + ".");
  h.err.clear();
  answer(options);
  ASSERT_EQ(engine().choices.pendingAssist->options.size(), limit);
  EXPECT_EQ(engine().choices.pendingAssist->options.back(), toUtf16(options[limit - 1]));
  auto results = loading(kTomorowId);
  ASSERT_TRUE(results && std::holds_alternative<NorvAssistResults>(*results));
  EXPECT_EQ(std::get<NorvAssistResults>(*results).options.size(), limit);
  const auto err = h.errLines();
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& l) {
                            return l.ends_with("live check: NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT over its limits: "
                                               "options past the first 100 dropped");
                          }),
            1)
      << ::testing::PrintToString(err);

  Json mixed = options;
  mixed[limit + 5] = 5;
  h.send(Json{{"type", "NORV_OBSERVER_LIVE_CHECK_ASSIST_RESULT"},
              {"requestId", engine().choices.pendingAssist->requestID},
              {"options", mixed}}
             .dump());
  EXPECT_TRUE(engine().choices.pendingAssist->options.empty());
  EXPECT_TRUE(std::holds_alternative<NorvAssistFailed>(*loading(kTomorowId)));
}

TEST_F(LiveCheckAssistTest, ActionLabelsANewerRequestAndIgnoredFindings) {
  enableAndHold();
  // The label of the pressed action titles the loading state; an unknown action is "Alternatives".
  engine().requestAssist(kTomorowId, "pin:short");
  const std::string first = lastRequestID();
  EXPECT_EQ(loading(kTomorowId), NorvAssistState(NorvAssistLoading{u"Shorter"}));
  engine().requestAssist(kTomorowId, "nonesuch");
  EXPECT_EQ(loading(kTomorowId), NorvAssistState(NorvAssistLoading{u"Alternatives"}));
  // The newer request replaced the older one.
  ASSERT_EQ(rig.events("assist").size(), 2u);
  EXPECT_EQ(rig.events("assist")[1]["action"], "nonesuch");
  EXPECT_EQ(engine().choices.pendingAssist->requestID, lastRequestID());
  EXPECT_NE(lastRequestID(), first);

  // An ignored word's finding is left out of the next request.
  engine().choices.ignored.insert("spelling|teh");
  engine().requestAssist(kTomorowId, "alternatives");
  EXPECT_EQ(rig.events("assist")[2]["issues"],
            Json::array({{{"kind", "spelling"}, {"text", "tomorow"}, {"suggestion", "tomorrow"}}}));
}

TEST_F(LiveCheckAssistTest, RequestsThatCannotBeMadeSendNothingAndLeaveTheCard) {
  enableAndHold();
  engine().requestAssist("spelling:99:nothing", "alternatives");  // no such issue
  // The issue stands but no sentence holds its start any more.
  engine().held.issues[0].start = 500;
  engine().requestAssist(kTomorowId, "alternatives");
  EXPECT_TRUE(rig.events("assist").empty());
  EXPECT_FALSE(engine().choices.pendingAssist);
  EXPECT_FALSE(rig.overlay && rig.overlay->assist());

  // Checking off: nothing either.
  h.send(kOff);
  engine().held.issues.push_back({kTomorowId, 23, 30, u"tomorow", {u"tomorrow"}, "spelling", {}, {}, {}});
  engine().requestAssist(kTomorowId, "alternatives");
  EXPECT_TRUE(rig.events("assist").empty());
}

TEST_F(LiveCheckAssistTest, ClosingTheCardDropsThePendingRequest) {
  enableAndHold();
  engine().requestAssist(kTomorowId, "alternatives");
  ASSERT_TRUE(engine().choices.pendingAssist);
  ASSERT_TRUE(rig.overlay);
  rig.overlay->onCardClosed();
  EXPECT_FALSE(engine().choices.pendingAssist);
}

TEST_F(LiveCheckAssistTest, SentenceLinesAreTheUnionOfItsWordsOnEachLine) {
  enableAndHold();
  auto frame = engine().visibleFrame(engine().held.field);
  ASSERT_TRUE(frame);
  auto lines = engine().sentenceLineRects(kTomorowId);
  ASSERT_EQ(lines.size(), 1u);
  // "We will see you tomorow at teh station." on the third line of the text.
  auto whole = engine().measure({7, 39});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(lines[0], whole[0]);
  // The overlay asks the same through its callback.
  EXPECT_EQ(rig.overlay->sentenceRects(kTomorowId), lines);

  // A sentence wrapped over two lines of the field: one rectangle per line, each the union of its
  // words, inside the field (the second line starts with the space the line broke at).
  std::u16string longer = u"Now we go";  // the line breaks at a space (97 columns)
  while (longer.size() < 120) longer += u" see";
  longer += u" tomorow.";
  edit(longer);
  engine().runCheck();
  ASSERT_FALSE(engine().held.issues.empty());
  lines = engine().sentenceLineRects(engine().held.issues[0].id);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Rect{frame->x, frame->y, 97 * 8, 16}));  // "Now we go see ... see"
  EXPECT_EQ(lines[1], (Rect{frame->x + 8, frame->y + 16, 32 * 8, 16}));  // "see ... tomorow."
  EXPECT_TRUE(engine().sentenceLineRects("spelling:0:none").empty());
}

TEST_F(LiveCheckAssistTest, ARewriteGoesOverItsSentenceFoundAgainAfterAnEditBeforeIt) {
  enableAndHold();
  engine().requestAssist(kTomorowId, "alternatives");
  const std::string id = lastRequestID();
  answer({"We will meet you tomorrow at the station.", "See you tomorrow at the station."});
  ASSERT_EQ(engine().choices.pendingAssist->options.size(), 2u);
  // The user types before the sentence: the stored range is stale, the text finds it.
  edit(u"Fine, thanks.\n\nWe will see you tomorow at teh station. Bye.");
  engine().applyAssist(1);

  EXPECT_EQ(field->text, u"Fine, thanks.\n\nSee you tomorrow at the station. Bye.");
  EXPECT_FALSE(engine().choices.pendingAssist);
  auto applied = rig.events("applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], (Json{{"event", "applied"},
                              {"issueId", id},
                              {"ok", true},
                              {"code", "IN_PLACE_OK"},
                              {"kind", "assist:alternatives"}}));
}

TEST_F(LiveCheckAssistTest, OfTwoEqualSentencesWithAStaleRangeTheFirstIsRewritten) {
  h.desktop->setValue(*field, u"Go home tomorow. Go home tomorow.");
  enableAndHold();
  ASSERT_EQ(engine().held.issues.size(), 2u);
  engine().requestAssist(engine().held.issues[1].id, "pin:short");
  EXPECT_EQ(engine().choices.pendingAssist->sentenceRange, (NorvTextRange{17, 16}));
  answer({"Go home."});
  edit(u"Go home tomorow. Go home tomorow. ");  // unchanged sentences, but say it moved
  engine().choices.pendingAssist->sentenceRange = {18, 16};
  engine().applyAssist(0);
  EXPECT_EQ(field->text, u"Go home. Go home tomorow. ");
  ASSERT_EQ(rig.events("applied").size(), 1u);
  EXPECT_EQ(rig.events("applied")[0]["kind"], "assist:prompt");
}

TEST_F(LiveCheckAssistTest, ApplyRefusals) {
  enableAndHold();
  const std::u16string before = field->text;
  struct Row {
    const char* name;
    std::function<void(NorvLiveCheck&)> arrange;
    std::size_t index;
    std::optional<std::string> code;  // none: nothing reported, the request stays
  } rows[] = {
      {"index past the options", [](NorvLiveCheck&) {}, 2, std::nullopt},
      {"checking off", [](NorvLiveCheck& e) { e.settings.enabled = false; }, 0, std::nullopt},
      {"no field held", [](NorvLiveCheck& e) { e.held.field = nullptr; }, 0, "LIVE_CHECK_FIELD_GONE"},
      {"a web fix in flight", [](NorvLiveCheck& e) { e.choices.applying = true; }, 0, "LIVE_CHECK_BUSY"},
      {"the sentence was changed",
       [](NorvLiveCheck& e) { e.held.text = u"Fine.\n\nWe will see you tomorrow at teh station. Bye."; }, 0,
       "LIVE_CHECK_SENTENCE_GONE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    engine().requestAssist(kTomorowId, "alternatives");
    answer({"One.", "Two."});
    std::string requestID = engine().choices.pendingAssist->requestID;
    auto saved = engine().held;
    row.arrange(engine());
    std::size_t appliedBefore = rig.events("applied").size();
    engine().applyAssist(row.index);
    engine().held = saved;
    engine().settings.enabled = true;
    engine().choices.applying = false;
    auto applied = rig.events("applied");
    if (!row.code) {
      EXPECT_EQ(applied.size(), appliedBefore);
      ASSERT_TRUE(engine().choices.pendingAssist);
      EXPECT_EQ(engine().choices.pendingAssist->requestID, requestID);
      continue;
    }
    ASSERT_EQ(applied.size(), appliedBefore + 1);
    EXPECT_EQ(applied.back(), (Json{{"event", "applied"},
                                    {"issueId", requestID},
                                    {"ok", false},
                                    {"code", *row.code},
                                    {"kind", "assist:alternatives"}}));
    EXPECT_FALSE(engine().choices.pendingAssist);
  }
  EXPECT_EQ(field->text, before);  // nothing was written
  // Without a pending request nothing happens.
  engine().choices.pendingAssist.reset();
  engine().applyAssist(0);
  EXPECT_EQ(field->text, before);
}

}  // namespace
}  // namespace norv::testing
