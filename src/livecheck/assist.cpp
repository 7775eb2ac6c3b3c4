// Assist requests: asking the host to rewrite the sentence that holds an issue, the card's loading
// state, applying a chosen rewrite over that sentence, and the sentence's screen lines for the card's
// highlight.
#include <algorithm>

#include "core/text.h"
#include "livecheck/assist_steps.h"
#include "livecheck/live_diff.h"
#include "livecheck/norv_live_check.h"

namespace norv {

namespace {

// The first sentence whose range holds `offset`.
std::optional<NorvLiveSentence> sentenceHolding(std::vector<NorvLiveSentence> sentences, std::int64_t offset) {
  for (auto& s : sentences)
    if (s.range.location <= offset && offset < s.range.end()) return std::move(s);
  return std::nullopt;
}

}  // namespace

void NorvLiveCheck::requestAssist(const std::string& issueID, const std::string& actionID) {
  if (!settings.enabled) return;
  const NorvLiveIssue* issue = findIssue(held.issues, issueID);
  if (!issue) return;
  auto sentence = sentenceHolding(sentenceRanges(held.text), issue->start);
  if (!sentence) return;

  // A new request replaces an older one, whose late answer then finds no match.
  std::string requestID = fixed.deps.makeRequestID ? fixed.deps.makeRequestID() : std::string();
  choices.pendingAssist = PendingAssist{requestID, actionID, issueID, sentence->range, sentence->text, {}};

  Json event = appContext();
  if (!event.is_object()) event = Json::object();
  event["event"] = "assist";
  event["requestId"] = requestID;
  event["action"] = actionID;
  event["sentence"] = toUtf8(sentence->text);
  Json issues = Json::array();
  for (const auto& finding : sentenceFindings(sentence->text)) issues.push_back(livecheck::assistIssue(finding));
  event["issues"] = std::move(issues);
  event["context"] = toUtf8(contextWindow(sentence->range));
  emitEvent(std::move(event));

  std::string label = "Alternatives";
  auto action = std::find_if(settings.cardActions.begin(), settings.cardActions.end(),
                             [&](const NorvLiveCardAction& a) { return a.id == actionID; });
  if (action != settings.cardActions.end()) label = action->label;
  overlay().showAssist(NorvAssistLoading{toUtf16(label)}, issueID);
}

void NorvLiveCheck::applyAssist(std::size_t optionIndex) {
  if (!settings.enabled || !choices.pendingAssist) return;
  if (optionIndex >= choices.pendingAssist->options.size()) return;  // the request stays
  const PendingAssist request = std::move(*choices.pendingAssist);
  choices.pendingAssist.reset();

  const std::string kind = livecheck::assistKind(request.actionID);
  auto refuse = [&](const std::string& code) { emitApplied(request.requestID, kind, std::nullopt, false, code); };
  if (!held.field) return refuse("LIVE_CHECK_FIELD_GONE");
  if (choices.applying) return refuse("LIVE_CHECK_BUSY");
  // Text typed before the sentence moves it; then it is found again by its text.
  auto at = livecheck::findSentence(held.text, request.sentenceRange, request.sentenceText);
  if (!at) return refuse("LIVE_CHECK_SENTENCE_GONE");

  const std::u16string& option = request.options[optionIndex];
  NorvLiveIssue issue;
  issue.id = request.requestID;
  issue.start = at->location;
  issue.end = at->end();
  issue.original = request.sentenceText;
  issue.suggestions = {option};
  issue.kind = kind;
  perform(issue, option, held.field, NorvLiveDiff::edits(request.sentenceText, option));
}

std::vector<Rect> NorvLiveCheck::sentenceLineRects(const std::string& issueID) {
  // No highlight while a fix applies: its measures are calls into the field's application.
  if (!held.field || choices.applying) return {};
  const NorvLiveIssue* issue = findIssue(held.issues, issueID);
  if (!issue) return {};
  auto sentence = sentenceHolding(sentenceRanges(held.text), issue->start);
  if (!sentence) return {};
  auto frame = visibleFrame(held.field);
  if (!frame) return {};
  NorvLiveIssue span;
  span.start = sentence->range.location;
  span.end = sentence->range.end();
  std::vector<Rect> words;
  for (const auto& word : wordRanges(span))
    for (const auto& r : measure(word)) words.push_back(r);
  return livecheck::sentenceLines(std::move(words), *frame);
}

std::vector<NorvLiveFinding> NorvLiveCheck::sentenceFindings(const std::u16string& sentence) const {
  return livecheck::sentenceFindings({caches.grammar, caches.spelling, caches.suggested, caches.style}, sentence,
                                     choices.ignored);
}

std::u16string NorvLiveCheck::contextWindow(const NorvTextRange& range) const {
  return livecheck::contextWindow(held.text, range, assistContextRadius);
}

}  // namespace norv
