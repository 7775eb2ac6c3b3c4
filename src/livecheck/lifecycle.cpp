// Switching checking on and off, and the debounced and idle work.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::start() {}
void NorvLiveCheck::stop() {}
void NorvLiveCheck::scheduleCheck() {}
void NorvLiveCheck::scheduleIdleCheck() {}
void NorvLiveCheck::resetResults() {}

}  // namespace norv
