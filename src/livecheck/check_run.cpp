// The debounced check: sentences, spelling of new sentences only, the merge of every checker's
// findings, then the marks and what is due for the host and the grammar model.
#include "livecheck/merge_rules.h"
#include "livecheck/norv_live_check.h"
#include "livecheck/sentence_split.h"
#include "livecheck/spelling_steps.h"
#include "livecheck/text_geometry.h"
#include "platform/language_identifier.h"
#include "platform/spell_checker.h"

namespace norv {

void NorvLiveCheck::runCheck() {
  pending.checkWork = nullptr;
  if (!settings.enabled || !held.field || heldForFix(&HeldWork::check)) return;
  caches.grammar = livecheck::withinCacheLimit(std::move(caches.grammar));
  grammarQueue.grammarAttempts = livecheck::withinCacheLimit(std::move(grammarQueue.grammarAttempts));
  auto sentences = sentenceRanges(held.text);
  if (fixed.deps.spellChecker && fixed.deps.languages) {
    // The step empties the spelling cache over its limit or on a change of language, then spells
    // the sentences it has no entry for.
    livecheck::SpellingCache spelling{std::move(caches.spelling), std::move(caches.spellingLanguage)};
    spelling = livecheck::checkSpelling(std::move(spelling), sentences, held.text, settings.localCheck,
                                        *fixed.deps.spellChecker, *fixed.deps.languages, fixed.spellTag);
    caches.spelling = std::move(spelling.spelling);
    caches.spellingLanguage = std::move(spelling.language);
  }
  rebuildIssues(sentences);
  layout();
  requestReadability(sentences);
  pumpGrammar();
}

std::vector<NorvLiveSentence> NorvLiveCheck::sentenceRanges(const std::u16string& text) const {
  return livecheck::sentenceRanges(text);
}

std::string NorvLiveCheck::detectSpellingLanguage(const std::u16string& text) const {
  if (!fixed.deps.spellChecker || !fixed.deps.languages) return {};
  return livecheck::detectSpellingLanguage(text, *fixed.deps.spellChecker, *fixed.deps.languages);
}

std::vector<NorvLiveFinding> NorvLiveCheck::spellingFindings(const std::u16string& sentence,
                                                             const std::string& language) const {
  if (!fixed.deps.spellChecker) return {};
  return livecheck::spellingFindings(sentence, language, *fixed.deps.spellChecker, fixed.spellTag);
}

void NorvLiveCheck::rebuildIssues(const std::vector<NorvLiveSentence>& sentences) {
  // The read-only stretches of a web field take calls.
  if (heldForFix(&HeldWork::merge)) return;
  // Merged before the read-only stretches are known: the leaves under these issues are the ones
  // whose editability the geometry reads again.
  const std::vector<NorvTextRange> none;
  livecheck::MergeInput input{sentences,
                              caches.grammar,
                              caches.spelling,
                              caches.suggested,
                              caches.style,
                              settings.serverCheck,
                              settings.localCheck,
                              choices.ignored,
                              held.issues,
                              held.text,
                              none};
  std::vector<NorvLiveIssue> issues = livecheck::rebuildIssues(input);
  livecheck::dropLocked(issues, lockedRanges(issues));
  held.issues = std::move(issues);
}

std::vector<NorvTextRange> NorvLiveCheck::lockedRanges(const std::vector<NorvLiveIssue>& holding) {
  if (!held.field || !isWebField(held.field) || !fixed.geometry) return {};
  std::vector<NorvTextRange> ranges;
  ranges.reserve(holding.size());
  for (const NorvLiveIssue& issue : holding) ranges.push_back({issue.start, issue.end - issue.start});
  return fixed.geometry->lockedRanges(held.field, held.text, ranges);
}

std::string NorvLiveCheck::signature(const std::string& kind, const std::u16string& original,
                                     const std::optional<std::u16string>& suggestion) {
  return livecheck::signature(kind, original, suggestion);
}

}  // namespace norv
