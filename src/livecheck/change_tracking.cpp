// Keeping issues in place while the user types; what a caret move and a typing pause start.
#include "livecheck/issue_shift.h"
#include "livecheck/norv_live_check.h"
#include "transfer/in_place_edit.h"

namespace norv {

void NorvLiveCheck::shiftIssues(const std::u16string& oldText, const std::u16string& newText) {
  if (held.issues.empty()) return;
  held.issues = livecheck::shiftIssues(std::move(held.issues), oldText, newText);
}

void NorvLiveCheck::recheckIfCaretMoved(const AXElement& field) {
  std::optional<std::int64_t> caret;
  if (auto range = NorvInPlaceEdit::selectedRange(ax(), field)) caret = range->location;
  if (caret == held.lastCaret) return;
  held.lastCaret = caret;
  if (pending.checkWork || held.text.empty()) return;
  requestSuggestions(sentenceRanges(held.text));
  pumpGrammar();
}

void NorvLiveCheck::typingIdleStep() {
  if (!settings.enabled || !held.field) return;
  pending.idleWork = nullptr;
  pending.typingIdle = true;
  // With a check pending, the check itself requests what is due.
  if (pending.checkWork || held.text.empty()) return;
  requestSuggestions(sentenceRanges(held.text));
  pumpGrammar();
}

}  // namespace norv
