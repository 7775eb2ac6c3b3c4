// The host's live-check command: the whole configuration in every command.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::handleCommand(const Json&) {}

std::vector<NorvLiveCardAction> NorvLiveCheck::parseCardActions(const Json&) { return {}; }

}  // namespace norv
