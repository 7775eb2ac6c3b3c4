// Re-reading the held field's text.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::refreshText(bool) {}

}  // namespace norv
