// Work of later stages, each doing nothing yet: motion pauses, host requests and results, the grammar
// queue, card actions and fixes.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::handleApply(const Json&) {}
void NorvLiveCheck::handleIgnore(const Json&) {}
void NorvLiveCheck::handleAssistResult(const Json&) {}
void NorvLiveCheck::handleReadabilityResult(const Json&) {}
void NorvLiveCheck::handleSuggestResult(const Json&) {}
void NorvLiveCheck::beginMotion(double, const std::string&) {}
void NorvLiveCheck::watchScroll() {}
void NorvLiveCheck::watchMotionFast() {}
std::vector<Rect> NorvLiveCheck::sentenceLineRects(const std::string&) { return {}; }
void NorvLiveCheck::requestSuggestions(const std::vector<NorvLiveSentence>&) {}
void NorvLiveCheck::requestReadability(const std::vector<NorvLiveSentence>&) {}
Json NorvLiveCheck::appContext() { return Json::object(); }
void NorvLiveCheck::pumpGrammar() {}
void NorvLiveCheck::apply(const std::string&, const std::u16string&) {}
void NorvLiveCheck::ignore(const std::string&) {}
void NorvLiveCheck::requestAssist(const std::string&, const std::string&) {}
void NorvLiveCheck::applyAssist(std::size_t) {}
void NorvLiveCheck::reportCardOpened(const std::string&) {}
void NorvLiveCheck::turnOff() {}
void NorvLiveCheck::emitApplied(const std::string&, const std::optional<std::string>&,
                                const std::optional<std::string>&, bool, const std::string&) {}
void NorvLiveCheck::perform(const NorvLiveIssue&, const std::u16string&, const AXElement&,
                            const std::optional<std::vector<NorvTextEdit>>&) {}
bool NorvLiveCheck::selectForPaste(const AXElement&, const NorvLiveIssue&) { return false; }

}  // namespace norv
