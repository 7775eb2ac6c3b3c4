// Work of later stages, each doing nothing yet: motion pauses, host requests and results, the grammar
// queue, card actions and fixes.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::applyByPatching(const AXElement&, const NorvLiveIssue&, const std::u16string&,
                                    const std::optional<std::vector<NorvTextEdit>>&) {}

}  // namespace norv
