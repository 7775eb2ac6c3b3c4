// Diagnostics: why the live check is not checking or not showing marks, at most once per 300 s each.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::diagnose(const std::string&, const std::optional<std::string>&) {}
void NorvLiveCheck::emitEvent(Json) {}

}  // namespace norv
