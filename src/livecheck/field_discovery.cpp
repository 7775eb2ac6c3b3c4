// Finding the focused text field of the observed application and deciding whether it may be checked.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::refreshField() {}

AXElement NorvLiveCheck::editableRoot(const AXElement&) { return nullptr; }

AXElement NorvLiveCheck::searchFocusedField(const AXElement&) { return nullptr; }

bool NorvLiveCheck::isEligible(const AXElement&) { return false; }

bool NorvLiveCheck::handledByBrowserExtension(const AXElement&) { return false; }

bool NorvLiveCheck::hasExtensionMarkerChild(const AXElement&) { return false; }

std::optional<bool> NorvLiveCheck::boolAttribute(const AXElement&, const std::string&) { return std::nullopt; }

}  // namespace norv
