// The grammar model's queue: one sentence at a time, never the one being typed, three attempts per
// sentence with one back-off for the whole queue, and a generation that drops answers of an earlier
// run. Answers become "grammar" findings in the grammar cache and are merged at once when no check is
// pending (the pending check merges them otherwise).
#include <algorithm>

#include <unicode/utf16.h>

#include "livecheck/live_diff.h"
#include "livecheck/norv_live_check.h"
#include "livecheck/sentence_split.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {

bool endsWithTerminalPunctuation(const std::u16string& text) {
  if (text.empty()) return false;
  std::size_t i = text.size();
  UChar32 last;
  U16_PREV(text.data(), 0, i, last);
  for (std::size_t k = 0; NorvLiveCheck::terminalPunctuation[k]; ++k)
    if (static_cast<UChar32>(NorvLiveCheck::terminalPunctuation[k]) == last) return true;
  return false;
}

}  // namespace

NorvGrammarModel::Services NorvLiveCheck::grammarModel() const {
  return {fixed.deps.languageModel, fixed.deps.loop, fixed.deps.background};
}

bool NorvLiveCheck::grammarSendable(const NorvLiveSentence& sentence, std::optional<std::int64_t> caret) const {
  if (caches.grammar.count(sentence.text)) return false;
  if (sentence.range.length > maxGrammarSentenceLength) return false;
  if (livecheck::wordCount(sentence.text) < static_cast<std::size_t>(minGrammarWords)) return false;
  // The sentence under the caret is still being typed, unless it already ends like a sentence.
  if (pending.typingIdle || !caret || *caret < sentence.range.location || *caret > sentence.range.end()) return true;
  return endsWithTerminalPunctuation(sentence.text);
}

void NorvLiveCheck::pumpGrammar() {
  if (!settings.enabled || !settings.localCheck || settings.serverCheck) return;
  auto services = grammarModel();
  // Without background work to run it on, the model is as good as missing.
  if (grammarQueue.grammarRunning || !services.executor || !NorvGrammarModel::isAvailable(services)) return;
  if (!held.field) return;
  if (now() < grammarQueue.grammarRetryAt) {
    scheduleGrammarRetry();
    return;
  }
  if (heldForFix(&HeldWork::grammar)) return;
  std::optional<std::int64_t> caret;
  if (auto range = NorvInPlaceEdit::selectedRange(ax(), held.field)) caret = range->location;
  auto sentences = sentenceRanges(held.text);
  auto next = std::find_if(sentences.begin(), sentences.end(),
                           [&](const NorvLiveSentence& s) { return grammarSendable(s, caret); });
  if (next == sentences.end()) return;

  grammarQueue.grammarRunning = true;
  const std::int64_t generation = grammarQueue.grammarGeneration;
  std::u16string sentence = next->text;
  NorvGrammarModel::correct(services, sentence, grammarTimeout,
                            [weak = weak_from_this(), generation, sentence](NorvGrammarOutcome outcome) {
                              if (auto self = weak.lock()) self->grammarAnswered(generation, sentence, std::move(outcome));
                            });
}

void NorvLiveCheck::grammarAnswered(std::int64_t generation, const std::u16string& sentence, NorvGrammarOutcome outcome) {
  if (generation != grammarQueue.grammarGeneration) return;  // asked before the queue was reset
  grammarQueue.grammarRunning = false;
  switch (outcome.kind) {
    case NorvGrammarOutcome::Kind::Corrected: {
      grammarQueue.grammarAttempts.erase(sentence);
      grammarQueue.grammarBackoff = 0;
      auto found = NorvLiveDiff::findings(sentence, outcome.text);
      for (auto& finding : found) finding.source = "apple";
      caches.grammar[sentence] = std::move(found);
      break;
    }
    case NorvGrammarOutcome::Kind::Rejected:
      // Asking again is pointless: checked, with nothing to show. The back-off stays as it is.
      grammarQueue.grammarAttempts.erase(sentence);
      caches.grammar[sentence] = {};
      diagnose("LIVE_CHECK_GRAMMAR_REJECTED", outcome.reason);
      break;
    case NorvGrammarOutcome::Kind::Failed: {
      int attempts = 1;
      if (auto it = grammarQueue.grammarAttempts.find(sentence); it != grammarQueue.grammarAttempts.end())
        attempts += it->second;
      if (attempts >= grammarMaxAttempts) {
        grammarQueue.grammarAttempts.erase(sentence);
        caches.grammar[sentence] = {};  // given up
      } else {
        grammarQueue.grammarAttempts[sentence] = attempts;
      }
      grammarQueue.grammarBackoff =
          std::min(std::max(grammarQueue.grammarBackoff * 2, grammarBackoffBase), grammarBackoffMax);
      grammarQueue.grammarRetryAt = now() + grammarQueue.grammarBackoff;
      diagnose("LIVE_CHECK_GRAMMAR_FAILED", outcome.reason);
      break;
    }
  }
  if (!settings.enabled || !held.field) return;
  // A pending check merges and lays out anyway.
  if (!pending.checkWork) {
    rebuildIssues(sentenceRanges(held.text));
    layout();
  }
  pumpGrammar();
}

void NorvLiveCheck::scheduleGrammarRetry() {
  if (grammarQueue.grammarRetryWork) return;
  double wait = std::max(0.0, grammarQueue.grammarRetryAt - now());
  grammarQueue.grammarRetryWork = loop().postDelayed(wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->grammarQueue.grammarRetryWork = nullptr;
      self->pumpGrammar();
    }
  });
}

void NorvLiveCheck::resetGrammarQueue() {
  // A new generation: an answer still in flight is dropped when it arrives.
  ++grammarQueue.grammarGeneration;
  grammarQueue.grammarRunning = false;
  grammarQueue.grammarAttempts.clear();
  grammarQueue.grammarBackoff = 0;
  grammarQueue.grammarRetryAt = 0;
  if (grammarQueue.grammarRetryWork) grammarQueue.grammarRetryWork->cancel();
  grammarQueue.grammarRetryWork = nullptr;
}

}  // namespace norv
