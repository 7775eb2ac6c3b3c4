// Taking, resetting and dropping the held field.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::takeField(const AXElement&) {}
void NorvLiveCheck::resetField() {}
void NorvLiveCheck::dropField() {}
void NorvLiveCheck::emitClear() {}
AXElement NorvLiveCheck::elementAttribute(const AXElement&, const std::string&) { return nullptr; }
std::optional<std::u16string> NorvLiveCheck::stringAttribute(const AXElement&, const std::string&) {
  return std::nullopt;
}
bool NorvLiveCheck::isWebField(const AXElement&) { return false; }

}  // namespace norv
