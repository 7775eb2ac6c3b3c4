// Following the front application: the tick, activations, attaching the Accessibility observer and
// switching web content's accessibility on.
#include <string>

#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::tick() {
  if (!settings.enabled) return;
  if (ticking.tickCount % fieldRefreshTicks == 0) {
    std::optional<RunningApp> front;
    if (auto* workspace = fixed.deps.platform.workspace) front = workspace->frontmostApplication();
    std::int32_t pid = front ? front->pid : 0;
    bool frontChanged = pid != attachment.frontPID;
    attachment.frontPID = pid;
    if (pid != attachment.observedPID && pid != fixed.hostPID)
      attach(pid, front ? front->bundleID : std::nullopt);
    refreshField();
    if (frontChanged && held.field) layout();
    else probeLayout();
  }
  if (ticking.tickCount % marksWatchTicks == 0) watchMarks();
  ++ticking.tickCount;
  watchScroll();
}

void NorvLiveCheck::handleActivation(const std::optional<RunningApp>& app) {
  if (!settings.enabled || !app) return;
  attachment.frontPID = app->pid;
  // The host in front keeps the observed application and its marks.
  if (app->pid == fixed.hostPID || app->pid == attachment.observedPID) {
    layout();
    return;
  }
  attach(app->pid, app->bundleID);
  refreshField();
}

void NorvLiveCheck::attach(std::int32_t pid, const std::optional<std::string>& bundleID) {
  // The previous application is let go whatever follows.
  detachObserver();
  resetField();
  emitClear();
  attachment.observedPID = 0;
  if (pid < 1 || pid == fixed.hostPID || pid == fixed.ownPID) return;

  std::optional<std::string> bundle = bundleID;
  if (!bundle) {
    if (auto* workspace = fixed.deps.platform.workspace)
      if (auto running = workspace->runningApplication(pid)) bundle = running->bundleID;
  }
  if (isBlocked(bundle)) return;

  attachment.observedPID = pid;
  attachment.observedBundleID = bundle;
  discovery.deferredField = nullptr;
  discovery.searchedFocus = nullptr;
  discovery.lastFocusSearchAt = 0;
  discovery.searchFoundWebArea.reset();
  attachment.webAccessibilityAttempts = 1;
  attachment.webAccessibilityRetryAt = now() + webAccessibilityRetryInterval;

  std::shared_ptr<AXObserver> observer;
  AXError error = ax().createObserver(
      pid,
      [weak = weak_from_this()](const AXElement& element, const std::string& notification) {
        if (auto self = weak.lock()) self->handleNotification(notification, element);
      },
      observer);
  if (error != AXErr::Success || !observer) {
    // Still observed without notifications: the tick keeps refreshing the field.
    diagnose("LIVE_CHECK_ATTACH_FAILED", std::to_string(error));
    return;
  }
  AXElement app = ax().application(pid);
  ax().setMessagingTimeout(app, messagingTimeout);
  enableWebAccessibility(pid, app);
  for (const auto& name : observedNotifications) observer->addNotification(app, name);
  observer->addToMainLoop();
  attachment.observer = std::move(observer);
}

bool NorvLiveCheck::isBlocked(const std::optional<std::string>& bundleID) const {
  if (!bundleID) return false;
  if (settings.blockedBundleIDs.count(*bundleID) || defaultBlockedBundleIDs.count(*bundleID)) return true;
  for (const auto& prefix : blockedBundlePrefixes)
    if (bundleID->starts_with(prefix)) return true;
  return false;
}

void NorvLiveCheck::detachObserver() {
  if (!attachment.observer) return;
  attachment.observer->removeFromMainLoop();
  attachment.observer = nullptr;
}

void NorvLiveCheck::handleNotification(const std::string& notification, const AXElement& element) {
  if (!settings.enabled) return;
  if (notification == "AXWindowMoved" || notification == "AXWindowResized") {
    beginMotion(moveQuiet, "window-notification");
    return;
  }
  if (notification == "AXValueChanged") {
    if (held.field && sameElement(element, held.field)) refreshText(false);
    return;
  }
  refreshField();
}

NorvAppEngine NorvLiveCheck::engine(std::int32_t pid) {
  if (auto it = attachment.engines.find(pid); it != attachment.engines.end()) return it->second;
  std::optional<std::string> bundlePath;
  if (auto* workspace = fixed.deps.platform.workspace)
    if (auto running = workspace->runningApplication(pid)) bundlePath = running->bundlePath;
  NorvAppEngine found = fixed.deps.platform.files
                            ? NorvAppEngineInfo::detect(fixed.deps.platform.files, bundlePath)
                            : NorvAppEngine::native;
  attachment.engines[pid] = found;
  return found;
}

bool NorvLiveCheck::isWebEngine(std::int32_t pid) const {
  auto it = attachment.engines.find(pid);
  return it != attachment.engines.end() && it->second != NorvAppEngine::native;
}

std::optional<std::string> NorvLiveCheck::webAccessibilityAttribute(std::int32_t pid) {
  switch (engine(pid)) {
    case NorvAppEngine::electron: return manualAccessibilityAttribute;
    case NorvAppEngine::chromium: return enhancedUserInterfaceAttribute;
    case NorvAppEngine::native: break;
  }
  return std::nullopt;
}

void NorvLiveCheck::enableWebAccessibility(std::int32_t pid, const AXElement& app) {
  if (auto attribute = webAccessibilityAttribute(pid)) ax().setAttribute(app, *attribute, AXValue(true));
}

void NorvLiveCheck::reviveWebAccessibility(std::int32_t pid, const AXElement& app) {
  if (now() < attachment.webAccessibilityRetryAt) return;
  auto attribute = webAccessibilityAttribute(pid);
  if (!attribute) return;
  attachment.webAccessibilityRetryAt = now() + webAccessibilityRetryInterval;
  ++attachment.webAccessibilityAttempts;
  // Electron apps that dropped the switch take it again only after it went off.
  bool reset = attachment.webAccessibilityAttempts >= 2 && engine(pid) == NorvAppEngine::electron;
  if (reset) ax().setAttribute(app, *attribute, AXValue(false));
  ax().setAttribute(app, *attribute, AXValue(true));
  diagnose("LIVE_CHECK_WEB_ACCESSIBILITY_OFF", reset ? "reset" : "enable");
}

}  // namespace norv
