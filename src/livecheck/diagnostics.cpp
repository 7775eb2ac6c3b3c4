// Diagnostics: why the live check is not checking or not showing marks, at most once per 300 s for
// each code and reason.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::diagnose(const std::string& code, const std::optional<std::string>& reason) {
  // An absent and an empty reason share one key.
  std::string key = code + "|" + reason.value_or("");
  double t = now();
  auto it = diagnostics.diagnosedAt.find(key);
  if (it != diagnostics.diagnosedAt.end() && t - it->second < diagnosticInterval) return;
  diagnostics.diagnosedAt[key] = t;

  Json event{{"event", "diagnostic"}, {"code", code}};
  if (reason) event["reason"] = *reason;
  if (attachment.observedPID != 0) {
    if (auto* workspace = fixed.deps.platform.workspace) {
      auto app = workspace->runningApplication(attachment.observedPID);
      if (app && app->bundleID) event["bundleID"] = *app->bundleID;
    }
  }
  emitEvent(std::move(event));
}

void NorvLiveCheck::emitEvent(Json event) {
  if (fixed.callbacks.emit) fixed.callbacks.emit(Json{{"liveCheck", std::move(event)}});
}

}  // namespace norv
