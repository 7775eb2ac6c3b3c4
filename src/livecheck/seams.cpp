// Work of later stages, each doing nothing yet: motion pauses, host requests and results, the grammar
// queue, card actions and fixes.
#include "livecheck/norv_live_check.h"

namespace norv {

std::vector<Rect> NorvLiveCheck::sentenceLineRects(const std::string&) { return {}; }
void NorvLiveCheck::pumpGrammar() {}
void NorvLiveCheck::requestAssist(const std::string&, const std::string&) {}
void NorvLiveCheck::applyAssist(std::size_t) {}
void NorvLiveCheck::applyByPatching(const AXElement&, const NorvLiveIssue&, const std::u16string&,
                                    const std::optional<std::vector<NorvTextEdit>>&) {}

}  // namespace norv
