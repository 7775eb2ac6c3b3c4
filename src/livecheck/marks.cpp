// Handing issues to the overlay.
#include "livecheck/norv_live_check.h"

namespace norv {

LiveOverlay& NorvLiveCheck::overlay() { return *marks.overlay; }
void NorvLiveCheck::layout() {}
void NorvLiveCheck::scheduleLayout() {}
void NorvLiveCheck::probeLayout() {}
std::optional<Rect> NorvLiveCheck::visibleFrame(const AXElement&) { return std::nullopt; }
std::vector<NorvTextRange> NorvLiveCheck::wordRanges(const NorvLiveIssue&) const { return {}; }
std::optional<Rect> NorvLiveCheck::probeRect() { return std::nullopt; }
void NorvLiveCheck::beginMotion(double, const std::string&) {}
void NorvLiveCheck::watchScroll() {}
void NorvLiveCheck::watchMotionFast() {}
std::vector<Rect> NorvLiveCheck::sentenceLineRects(const std::string&) { return {}; }

}  // namespace norv
