// Pasting text into another application through the clipboard, bringing applications to the front,
// and suspending our own event tap while we synthesize input.
#include <atomic>

#include "core/text.h"
#include "observer/norv_observer.h"
#include "transfer/key_layout.h"

namespace norv {

bool NorvObserver::heldClipboardIsCurrent() {
  return clipboard.heldClipboard && clipboard.heldClipboard->changeCount == platform_.pasteboard->changeCount();
}

NorvObserver::PasteboardSnapshot NorvObserver::takeUserClipboardSnapshot() {
  // A hold that is not current is stale: someone wrote after us, so the board holds the user's newer
  // content.
  std::optional<HeldClipboard> held;
  if (heldClipboardIsCurrent()) held = std::move(clipboard.heldClipboard);
  clipboard.heldClipboard.reset();
  ++clipboard.heldClipboardGeneration;
  if (held) return std::move(held->snapshot);
  return snapshotClipboard();
}

void NorvObserver::copyAndPaste(const std::string& text, const std::optional<std::string>& html,
                                std::optional<std::int32_t> targetAppPID) {
  PasteboardSnapshot snapshot = takeUserClipboardSnapshot();
  copyToClipboard(text, html);
  std::optional<std::int32_t> target = targetAppPID;
  if (!target && appContext.lastWindowInfo && appContext.lastWindowInfo->is_object()) {
    auto it = appContext.lastWindowInfo->find("appPID");
    if (it != appContext.lastWindowInfo->end() && it->is_number_integer()) {
      auto v = it->get<std::int64_t>();
      if (v >= INT32_MIN && v <= INT32_MAX) target = static_cast<std::int32_t>(v);
    }
  }
  performPaste(target, std::move(snapshot));
}

bool NorvObserver::performPaste(std::optional<std::int32_t> targetAppPID, std::optional<PasteboardSnapshot> restore,
                                const std::function<bool()>& goOn) {
  std::int64_t expected = platform_.pasteboard->changeCount();
  if (targetAppPID) {
    std::int32_t pid = *targetAppPID;
    suspendEventTap();
    emitPasteClear();
    activateApplication(pid);
    focusMainWindow(pid);
    waitForFrontmostApp(pid);
  }
  const bool sent = !goOn || goOn();
  if (sent) issuePasteKeystroke();
  if (targetAppPID) scheduleTapResume();
  if (!sent) return false;
  if (!restore) return true;
  clipboard.heldClipboard = HeldClipboard{std::move(*restore), expected, ClipboardHolder::paste,
                                loop_.nowNs() + durationToNs(clipboardRestoreDelay)};
  std::uint64_t generation = ++clipboard.heldClipboardGeneration;
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  loop_.postDelayed(clipboardRestoreDelay, [weak, generation] {
    auto self = weak.lock();
    // A later paste or insert took the held clipboard over; it restores it once, later.
    if (!self || generation != self->clipboard.heldClipboardGeneration || !self->clipboard.heldClipboard) return;
    HeldClipboard held = std::move(*self->clipboard.heldClipboard);
    self->clipboard.heldClipboard.reset();
    self->restoreClipboard(held.snapshot, held.changeCount);
    self->maybeExit();  // an exit may have waited for this restore
  });
  return true;
}

void NorvObserver::restoreHeldClipboardNow() {
  if (!clipboard.heldClipboard) return;
  HeldClipboard held = std::move(*clipboard.heldClipboard);
  clipboard.heldClipboard.reset();
  ++clipboard.heldClipboardGeneration;
  restoreClipboard(held.snapshot, held.changeCount);
}

void NorvObserver::issuePasteKeystroke() {
  std::uint16_t code = NorvKeyLayout::commandKeyCode(platform_.keyboards, "v", NorvKeyLayout::pasteFallback);
  postOwnKeyEvent(code, true, EventFlags::Command);
  loop_.sleep(0.03);
  postOwnKeyEvent(code, false, EventFlags::Command);
}

void NorvObserver::focusMainWindow(std::int32_t pid) {
  Accessibility& ax = *platform_.accessibility;
  AXValue window;
  if (ax.copyAttribute(ax.application(pid), "AXMainWindow", window) != AXErr::Success) return;
  AXElement element = window.element();
  if (!element) return;
  ax.setAttribute(element, "AXMain", AXValue(true));
  ax.setAttribute(element, "AXFocused", AXValue(true));
  loop_.sleep(0.15);
}

void NorvObserver::waitForFrontmostApp(std::int32_t pid) {
  TimeNs start = loop_.nowNs();
  while (loop_.nowNs() - start < durationToNs(0.6)) {
    if (currentFrontmostPID() == pid) return;
    loop_.sleep(0.03);
  }
  loop_.sleep(0.06);
}

std::optional<std::int32_t> NorvObserver::currentFrontmostPID() {
  Accessibility& ax = *platform_.accessibility;
  AXValue focused;
  if (ax.copyAttribute(ax.systemWide(), "AXFocusedApplication", focused) == AXErr::Success) {
    std::int32_t pid = 0;
    if (AXElement e = focused.element(); e && ax.pid(e, pid) == AXErr::Success && pid > 0) return pid;
  }
  if (auto front = platform_.workspace->frontmostApplication()) return front->pid;
  return std::nullopt;
}

std::string NorvObserver::activationScript(std::int32_t pid) {
  return "tell application \"System Events\"\n    set frontmost of process whose unix id is " + std::to_string(pid) +
         " to true\nend tell";
}

Json NorvObserver::activationContext(const RunningApp& app) {
  Json context{{"pid", app.pid}};
  if (app.bundleID) context["bundleID"] = *app.bundleID;
  if (auto front = currentFrontmostPID())
    if (auto running = platform_.workspace->runningApplication(*front); running && running->bundleID)
      context["frontBundleID"] = *running->bundleID;
  return context;
}

void NorvObserver::activateApplication(std::int32_t pid) {
  auto app = platform_.workspace->runningApplication(pid);
  if (!app) return;
  if (currentFrontmostPID() == pid) return;
  if (platform_.workspace->activate(pid)) return;
  if (reopenApplication(*app)) {
    reportObserverError("ACTIVATE_APP_REOPENED", "Activated the target app through Launch Services", "info",
                        activationContext(*app));
    return;
  }
  ProcessResult run;
  if (platform_.processes) {
    run = platform_.processes->run(osascriptPath, {"-e", activationScript(pid)}, osascriptTimeout);
  } else {
    run.error = "no process runner";
  }
  if (run.launched && run.timedOut) {
    run.launched = false;
    run.error = "osascript did not exit within " + formatShortestDouble(osascriptTimeout) + " s and was stopped";
  }
  if (!run.launched) {
    Json context = activationContext(*app);
    context["error"] = run.error;
    reportObserverError("ACTIVATE_APP_OSASCRIPT_RUN_FAILED", "failed to run osascript while activating target app",
                        "error", context);
    return;
  }
  if (run.exitStatus != 0) {
    Json context = activationContext(*app);
    context["terminationStatus"] = run.exitStatus;
    reportObserverError("ACTIVATE_APP_OSASCRIPT_EXIT_NONZERO", "osascript failed while activating target app",
                        "error", context);
  }
}

bool NorvObserver::reopenApplication(const RunningApp& app) {
  if (!app.bundlePath) return false;
  // The completion may come on any thread; it only raises the flag the main thread waits on.
  auto signalled = std::make_shared<std::atomic<bool>>(false);
  platform_.workspace->openApplication(*app.bundlePath, true,
                                       [signalled](bool, const std::string&) { signalled->store(true); });
  loop_.sleepUntil(reopenTimeout, 0.001, [&] { return signalled->load(); });
  TimeNs start = loop_.nowNs();
  while (loop_.nowNs() - start < durationToNs(reopenSettle)) {
    if (currentFrontmostPID() == app.pid) return true;
    loop_.sleep(0.03);
  }
  return false;
}

void NorvObserver::suspendEventTap() {
  ++pasting.tapSuspendDepth;
  if (tapState.eventTap) tapState.eventTap->setEnabled(false);
}

void NorvObserver::resumeEventTap() {
  pasting.tapSuspendDepth = std::max(0, pasting.tapSuspendDepth - 1);
  pasting.lastTapResumeAt = loop_.now();
  if (pasting.tapSuspendDepth == 0 && tapState.eventTap) tapState.eventTap->setEnabled(true);
}

void NorvObserver::scheduleTapResume() {
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  loop_.postDelayed(0.2, [weak] {
    if (auto self = weak.lock()) self->resumeEventTap();
  });
}

void NorvObserver::emitPasteClear() { emitEmptyIfNeeded(ClearReason::paste, ClearConfidence::high); }

}  // namespace norv
