// Following the front application: the tick, activations, attaching the Accessibility observer and
// switching web content's accessibility on.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::tick() {}

void NorvLiveCheck::handleActivation(const std::optional<RunningApp>&) {}

void NorvLiveCheck::attach(std::int32_t, const std::optional<std::string>&) {}

bool NorvLiveCheck::isBlocked(const std::optional<std::string>&) const { return false; }

void NorvLiveCheck::detachObserver() {}

void NorvLiveCheck::handleNotification(const std::string&, const AXElement&) {}

NorvAppEngine NorvLiveCheck::engine(std::int32_t) { return NorvAppEngine::native; }

bool NorvLiveCheck::isWebEngine(std::int32_t) const { return false; }

std::optional<std::string> NorvLiveCheck::webAccessibilityAttribute(std::int32_t) { return std::nullopt; }

void NorvLiveCheck::enableWebAccessibility(std::int32_t, const AXElement&) {}

void NorvLiveCheck::reviveWebAccessibility(std::int32_t, const AXElement&) {}

}  // namespace norv
