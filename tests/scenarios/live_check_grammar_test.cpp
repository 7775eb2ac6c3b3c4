// The grammar queue on the demo desktop in virtual time, with the scripted system model: one request
// at a time, the back-off after failures, three attempts per sentence, the sentence being typed, one
// request for identical sentences, and answers of a stopped run dropped. The field is the focused
// text area of "TextEdit" (pid 501).
#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/sim/sim_language_model.h"
#include "support/live_check_rig.h"
#include "support/observer_harness.h"

namespace norv::testing {
namespace {


using Answer = SimLanguageModel::Answer;

Answer corrected(const std::u16string& text, std::optional<double> latency = std::nullopt) {
  return {Answer::Kind::Corrected, text, LanguageModelError::Other, latency};
}
Answer failed(LanguageModelError error) { return {Answer::Kind::Failed, {}, error, std::nullopt}; }
Answer refused(LanguageModelError error) { return {Answer::Kind::Refused, {}, error, std::nullopt}; }

class LiveCheckGrammarTest : public ::testing::Test, public LiveCheckScene {
 protected:
  void SetUp() override {
    model = SimLanguageModel::create(h.loop);
    rig.languageModel = model;
    start(kTextEdit);
    h.desktop->setValue(*field, u"");
    origin = h.clock.nowNs();
  }
  void enableAndHold() { LiveCheckScene::enableAndHold(kOn); }
  // The user's text, with the caret at `caret` (default: the end).
  void edit(const std::u16string& text, std::optional<std::int64_t> caret = std::nullopt) {
    h.desktop->setValue(*field, text);
    h.desktop->setSelection(*field, AXRange{caret.value_or(static_cast<std::int64_t>(text.size())), 0});
    engine().refreshText();
  }
  double elapsed() const { return nsToSeconds(h.clock.nowNs() - origin); }
  // Runs for `seconds` in steps of 0.05 s, background work first in each step; returns when each
  // prompt reached the model (seconds since the test began).
  std::vector<std::pair<double, std::u16string>> run(double seconds) {
    std::vector<std::pair<double, std::u16string>> seen;
    TimeNs until = h.clock.nowNs() + durationToNs(seconds);
    while (h.clock.nowNs() < until) {
      std::size_t before = model->requests.size();
      rig.grammarWork.runAll();
      h.loop.runFor(0.05);
      for (std::size_t i = before; i < model->requests.size(); ++i) seen.push_back({elapsed(), model->requests[i].prompt});
    }
    return seen;
  }
  std::vector<std::u16string> prompts() const {
    std::vector<std::u16string> p;
    for (auto& r : model->requests) p.push_back(r.prompt);
    return p;
  }
  std::vector<std::string> diagnostics() {
    std::vector<std::string> d;
    for (auto& e : rig.events("diagnostic"))
      if (e.value("code", "").rfind("LIVE_CHECK_GRAMMAR_", 0) == 0) d.push_back(e.value("code", "") + " " + e.value("reason", ""));
    return d;
  }

  std::shared_ptr<SimLanguageModel> model;
  TimeNs origin = 0;
};

TEST_F(LiveCheckGrammarTest, ACorrectedSentenceBecomesAGrammarIssueFromTheModel) {
  model->answers[u"She go to school every day."] = corrected(u"She goes to school every day.\n");
  enableAndHold();
  EXPECT_EQ(model->prewarms, 1u);  // start() prewarms with local checking on
  edit(u"She go to school every day.");
  run(1.0);
  ASSERT_EQ(prompts(), std::vector<std::u16string>{u"She go to school every day."});
  ASSERT_EQ(issueIDs(), std::vector<std::string>{"grammar:4:go"});
  const auto& issue = engine().held.issues[0];
  EXPECT_EQ(issue.source, "apple");
  EXPECT_EQ(issue.suggestions, std::vector<std::u16string>{u"goes"});
  ASSERT_TRUE(rig.overlay);
  ASSERT_EQ(rig.overlay->items().size(), 1u);  // laid out at once: no check was pending
  EXPECT_FALSE(engine().grammarQueue.grammarRunning);
  EXPECT_EQ(engine().grammarQueue.grammarBackoff, 0);
}

TEST_F(LiveCheckGrammarTest, FailuresBackOffTwoFourEightAndGiveASentenceUpAtTheThirdAttempt) {
  model->answers[u"She go to school."] = failed(LanguageModelError::RateLimited);
  model->answers[u"He run very fast."] = failed(LanguageModelError::AssetsUnavailable);
  enableAndHold();
  edit(u"She go to school.");
  auto seen = run(7.0);  // the check at 0.6 s sends it; retries after 2 and 4 s
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[0].first, 0.65, 0.06);
  EXPECT_NEAR(seen[1].first - seen[0].first, 2.0, 0.06);
  EXPECT_NEAR(seen[2].first - seen[1].first, 4.0, 0.06);
  for (auto& [at, prompt] : seen) EXPECT_EQ(prompt, u"She go to school.");
  // Given up: cached empty, attempts forgotten; the back-off is 8 s now.
  ASSERT_TRUE(engine().caches.grammar.count(u"She go to school."));
  EXPECT_TRUE(engine().caches.grammar.at(u"She go to school.").empty());
  EXPECT_FALSE(engine().grammarQueue.grammarAttempts.count(u"She go to school."));
  EXPECT_EQ(engine().grammarQueue.grammarBackoff, 8);

  // Another sentence waits out the back-off of the whole queue: sent 8 s after the last failure;
  // its own failure then waits 16 s.
  edit(u"She go to school. He run very fast.");
  auto third = seen[2].first;
  seen = run(26.0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0].first - third, 8.0, 0.06);
  EXPECT_NEAR(seen[1].first - seen[0].first, 16.0, 0.06);
  EXPECT_EQ(engine().grammarQueue.grammarAttempts.at(u"He run very fast."), 2);
  EXPECT_EQ(engine().grammarQueue.grammarBackoff, 32);

  // A success resets the back-off: the next failure waits 2 s again.
  model->answers[u"He run very fast."] = corrected(u"He runs very fast.");
  model->answers[u"It are late now."] = failed(LanguageModelError::RateLimited);
  auto previous = seen[1].first;
  seen = run(33.0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NEAR(seen[0].first - previous, 32.0, 0.06);
  EXPECT_EQ(engine().grammarQueue.grammarBackoff, 0);
  EXPECT_FALSE(engine().grammarQueue.grammarAttempts.count(u"He run very fast."));
  edit(u"She go to school. He run very fast. It are late now.");
  seen = run(3.0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[1].first - seen[0].first, 2.0, 0.06);
  EXPECT_EQ(engine().grammarQueue.grammarBackoff, 4);

  // One diagnostic per code and reason (the same one is not repeated within 300 s).
  EXPECT_EQ(diagnostics(), (std::vector<std::string>{"LIVE_CHECK_GRAMMAR_FAILED rate_limited",
                                                      "LIVE_CHECK_GRAMMAR_FAILED assets_unavailable"}));
}

TEST_F(LiveCheckGrammarTest, ARejectionCachesTheSentenceEmptyWithoutBackOff) {
  model->answers[u"Write me a poem now."] = refused(LanguageModelError::GuardrailViolation);
  model->answers[u"She go to school."] = corrected(u"She goes to school.");
  enableAndHold();
  edit(u"Write me a poem now. She go to school.");
  auto seen = run(1.0);
  ASSERT_EQ(seen.size(), 2u);  // the next sentence goes at once
  EXPECT_EQ(seen[0].second, u"Write me a poem now.");
  EXPECT_EQ(seen[1].second, u"She go to school.");
  EXPECT_TRUE(engine().caches.grammar.at(u"Write me a poem now.").empty());
  EXPECT_EQ(engine().grammarQueue.grammarBackoff, 0);
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"LIVE_CHECK_GRAMMAR_REJECTED guardrail"});
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"grammar:25:go"});
}

TEST_F(LiveCheckGrammarTest, TheSentenceBeingTypedWaitsForItsEndOrForTheTypingPause) {
  enableAndHold();
  // The caret at the end of an unfinished sentence: only the finished one goes; two-word and
  // over-long sentences never go.
  std::u16string longOne = u"Aa";
  for (int i = 0; i < 199; ++i) longOne += u" bb";
  longOne += u"x.";
  std::u16string text = u"Go now. " + longOne + u" She go to school. He run very fast";
  edit(text);
  ASSERT_EQ(engine().sentenceRanges(text)[1].range.length, 601);
  auto seen = run(1.9);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, u"She go to school.");
  // The typing pause (2 s after the last change) lets the unfinished sentence go.
  seen = run(0.2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, u"He run very fast");
  EXPECT_NEAR(seen[0].first, 2.05, 0.06);

  // While typing: a sentence that ends with "?" or "…" under the caret goes at once; the caret
  // inside an unfinished one holds it back, and one before the caret's sentence goes.
  struct Row {
    std::u16string text;
    std::int64_t caret;
    std::vector<std::u16string> sent;
  } rows[] = {
      {u"Is he going home?", 17, {u"Is he going home?"}},
      {u"They was waiting\u2026", 17, {u"They was waiting\u2026"}},
      {u"We has three cats", 17, {}},
      {u"We has two dogs", 5, {}},
      {u"Cats is nice animals. We has", 28, {u"Cats is nice animals."}},
  };
  for (const auto& row : rows) {
    std::size_t before = model->requests.size();
    edit(row.text, row.caret);
    run(1.0);
    auto all = prompts();
    std::vector<std::u16string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(sent, row.sent) << toUtf8(row.text);
  }
}

TEST_F(LiveCheckGrammarTest, IdenticalSentencesShareOneRequestAndBothGetTheIssue) {
  model->answers[u"He run very fast."] = corrected(u"He runs very fast.");
  enableAndHold();
  edit(u"He run very fast. He run very fast.");
  run(1.0);
  EXPECT_EQ(prompts(), std::vector<std::u16string>{u"He run very fast."});
  EXPECT_EQ(issueIDs(), (std::vector<std::string>{"grammar:3:run", "grammar:21:run"}));
}

TEST_F(LiveCheckGrammarTest, AnAnswerWhileACheckIsPendingWaitsForThatCheck) {
  model->answers[u"She go to school."] = corrected(u"She goes to school.", 1.0);
  enableAndHold();
  edit(u"She go to school.");
  run(1.3);  // asked at 0.6 s, answered at 1.6 s
  ASSERT_EQ(prompts().size(), 1u);
  edit(u"She go to school. Hi");  // the next check is due at 1.9 s
  run(0.4);
  EXPECT_EQ(engine().caches.grammar.at(u"She go to school.").size(), 1u);  // cached
  EXPECT_TRUE(engine().held.issues.empty());                             // not merged yet
  run(0.3);
  EXPECT_EQ(issueIDs(), std::vector<std::string>{"grammar:4:go"});
}

TEST_F(LiveCheckGrammarTest, OneRequestInFlightAndAnAnswerAfterStopIsDropped) {
  model->answers[u"She go to school."] = corrected(u"She goes to school.", 5.0);
  model->answers[u"He run very fast."] = corrected(u"He runs very fast.", 5.0);
  enableAndHold();
  edit(u"She go to school. He run very fast.");
  run(1.0);
  EXPECT_EQ(prompts(), std::vector<std::u16string>{u"She go to school."});  // the second waits its turn
  EXPECT_TRUE(engine().grammarQueue.grammarRunning);
  h.send(kOff);
  EXPECT_FALSE(engine().grammarQueue.grammarRunning);
  run(15.0);  // the answer (5 s) and the time-out (10 s) both come and go
  EXPECT_TRUE(engine().caches.grammar.empty());
  EXPECT_TRUE(diagnostics().empty());

  // Checking again: the queue starts afresh and asks again.
  model->answers[u"She go to school."] = corrected(u"She goes to school.");
  model->answers[u"He run very fast."] = corrected(u"He runs very fast.");
  enableAndHold();
  run(1.0);
  EXPECT_EQ(prompts(), (std::vector<std::u16string>{u"She go to school.", u"She go to school.", u"He run very fast."}));
  EXPECT_EQ(issueIDs(), (std::vector<std::string>{"grammar:4:go", "grammar:21:run"}));
}

TEST_F(LiveCheckGrammarTest, AModelThatNeverAnswersTimesOutAsAFailure) {
  model->answers[u"She go to school."] = {Answer::Kind::None, {}, LanguageModelError::Other, std::nullopt};
  enableAndHold();
  edit(u"She go to school.");
  auto seen = run(13.0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[1].first - seen[0].first, 12.0, 0.06);  // 10 s time-out, then 2 s back-off
  EXPECT_EQ(engine().grammarQueue.grammarAttempts.at(u"She go to school."), 1);
  EXPECT_EQ(diagnostics(), std::vector<std::string>{"LIVE_CHECK_GRAMMAR_FAILED timeout"});
}

TEST_F(LiveCheckGrammarTest, NoRequestWhileTheHostChecksOrLocalCheckingIsOffOrTheModelIsUnavailable) {
  model->answers[u"She go to school."] = corrected(u"She goes to school.");
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"check":true})");
  if (!engine().held.field) engine().takeField(fieldHandle());
  edit(u"She go to school.");
  run(3.0);
  h.send(R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true,"local":false})");
  edit(u"She go to school. Again.");
  run(3.0);
  model->available = false;
  h.send(kOn);
  edit(u"She go to school.");
  run(3.0);
  EXPECT_TRUE(model->requests.empty());
  model->available = true;
  edit(u"She go to school. Now.");
  run(1.0);
  EXPECT_EQ(prompts(), std::vector<std::u16string>{u"She go to school."});
}

}  // namespace
}  // namespace norv::testing
