// Keeping issues in place while the user types; caret moves and typing pauses.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::shiftIssues(const std::u16string&, const std::u16string&) {}
void NorvLiveCheck::recheckIfCaretMoved(const AXElement&) {}
void NorvLiveCheck::typingIdleStep() {}

}  // namespace norv
