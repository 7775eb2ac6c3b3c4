// What the user does on a card (and the host's apply and ignore commands): applying a suggestion,
// ignoring an issue, the one "card-opened" report per signature, and turning checking off.
#include "livecheck/norv_live_check.h"

#include <algorithm>

#include "platform/spell_checker.h"

namespace norv {

namespace {

std::string signatureOf(const NorvLiveIssue& issue) {
  std::optional<std::u16string> first;
  if (!issue.suggestions.empty()) first = issue.suggestions.front();
  return NorvLiveCheck::signature(issue.kind, issue.original, first);
}

// Past this many reported signatures the set starts over.
constexpr std::size_t cardOpenedReportLimit = 600;

}  // namespace

void NorvLiveCheck::apply(const std::string& issueID, const std::u16string& replacement) {
  const NorvLiveIssue* found = settings.enabled && held.field ? findIssue(held.issues, issueID) : nullptr;
  if (!found) {
    emitApplied(issueID, std::nullopt, std::nullopt, false, "LIVE_CHECK_ISSUE_GONE");
    return;
  }
  if (choices.applying) {
    emitApplied(issueID, found->kind, found->source, false, "LIVE_CHECK_BUSY");
    return;
  }
  // A copy: the fix may refresh the text, which rewrites the issue list.
  NorvLiveIssue issue = *found;
  AXElement field = held.field;
  perform(issue, replacement, field, std::nullopt);
}

void NorvLiveCheck::ignore(const std::string& issueID) {
  const NorvLiveIssue* found = findIssue(held.issues, issueID);
  if (!found) return;
  NorvLiveIssue issue = *found;
  const std::string ignored = signatureOf(issue);
  choices.ignored.insert(ignored);
  if (issue.kind == "spelling" && fixed.deps.spellChecker)
    fixed.deps.spellChecker->ignoreWord(issue.original, fixed.spellTag);
  // Every occurrence goes at once (for spelling the word in any case), as the next check would drop
  // them anyway; the event names the issue chosen.
  std::erase_if(held.issues, [&](const NorvLiveIssue& i) { return i.id == issueID || signatureOf(i) == ignored; });
  Json event{{"event", "ignored"}, {"issueId", issueID}, {"kind", issue.kind}};
  if (issue.source) event["source"] = *issue.source;
  emitEvent(std::move(event));
  layout();
}

void NorvLiveCheck::reportCardOpened(const std::string& issueID) {
  const NorvLiveIssue* issue = findIssue(held.issues, issueID);
  if (!issue) return;
  std::string sig = signatureOf(*issue);
  if (choices.cardOpenedReported.count(sig)) return;
  if (choices.cardOpenedReported.size() > cardOpenedReportLimit) choices.cardOpenedReported.clear();
  choices.cardOpenedReported.insert(sig);
  Json event{{"event", "card-opened"}, {"kind", issue->kind}};
  if (issue->source) event["source"] = *issue->source;
  emitEvent(std::move(event));
}

void NorvLiveCheck::turnOff() {
  emitEvent(Json{{"event", "turn-off"}});
  stop();
}

}  // namespace norv
