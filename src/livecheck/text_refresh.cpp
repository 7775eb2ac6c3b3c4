// Re-reading the held field's text and bringing issues, requests and timers in line with it.
#include <unicode/unorm.h>

#include "livecheck/norv_live_check.h"
#include "transfer/in_place_edit.h"

namespace norv {

namespace {

// Canonical equivalence without normalizing whole texts: this runs on every keystroke of fields of
// up to 20,000 units, and the incremental comparison stops at the first difference.
bool sameText(const std::u16string& a, const std::u16string& b) {
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  int32_t order = unorm_compare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                                0, &status);
  return U_SUCCESS(status) && order == 0;
}

}  // namespace

void NorvLiveCheck::refreshText(bool immediate) {
  if (!held.field) return;
  auto value = NorvInPlaceEdit::value(ax(), held.field);
  if (!value) {
    // Reported once, on the tenth read in a row.
    if (++held.unreadableReads == unreadableReadsBeforeDiagnostic) diagnose("LIVE_CHECK_FIELD_UNREADABLE", "attached");
    return;
  }
  held.unreadableReads = 0;
  if (sameText(*value, held.text)) {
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
