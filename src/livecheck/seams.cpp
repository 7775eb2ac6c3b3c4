// Work of later stages, each doing nothing yet: motion pauses, host requests and results, the grammar
// queue, card actions and fixes.
#include "livecheck/norv_live_check.h"

namespace norv {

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
void NorvLiveCheck::requestAssist(const std::string&, const std::string&) {}
void NorvLiveCheck::applyAssist(std::size_t) {}

}  // namespace norv
