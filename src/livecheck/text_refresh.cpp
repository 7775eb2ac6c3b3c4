// Re-reading the held field's text and bringing issues, requests and timers in line with it.
#include "livecheck/norv_live_check.h"
#include "transfer/in_place_edit.h"

namespace norv {

void NorvLiveCheck::refreshText(bool immediate) {
  if (!held.field || heldForFix(&HeldWork::field)) return;
  auto value = NorvInPlaceEdit::value(ax(), held.field);
  if (!value) {
    // Reported once, on the tenth read in a row.
    if (++held.unreadableReads == unreadableReadsBeforeDiagnostic) diagnose("LIVE_CHECK_FIELD_UNREADABLE", "attached");
    return;
  }
  held.unreadableReads = 0;
  // Exact: issue offsets are code units, so a change of normalization form alone (a page storing "é"
  // decomposed) moves everything after it. It is checked again like any change: the shift drops the
  // issues it touches, and the check finds them at their new length.
  if (*value == held.text) {
    recheckIfCaretMoved(held.field);
    return;
  }
  if (value->size() > static_cast<std::size_t>(maxFieldLength)) {
    diagnose("LIVE_CHECK_FIELD_TOO_LONG");
    dropField();
    return;
  }
  std::u16string old = std::move(held.text);
  held.text = std::move(*value);
  shiftIssues(old, held.text);
  cancelStaleSuggestions();
  scheduleIdleCheck();
  if (immediate) {
    if (pending.checkWork) pending.checkWork->cancel();
    runCheck();
  } else {
    scheduleLayout();
    scheduleCheck();
  }
}

}  // namespace norv
