// The session event tap: dispatch of its events, modifier tracking, and recovery from the system
// switching it off.
#include <cmath>

#include "observer/norv_observer.h"

namespace norv {

namespace {
constexpr std::uint64_t kTapMask =
    eventMaskBit(EventType::LeftMouseDown) | eventMaskBit(EventType::LeftMouseUp) |
    eventMaskBit(EventType::MouseMoved) | eventMaskBit(EventType::LeftMouseDragged) |
    eventMaskBit(EventType::KeyDown) | eventMaskBit(EventType::FlagsChanged);
static_assert(kTapMask == 0x1466);
}  // namespace

double NorvObserver::secondsBetween(double then, double now) {
  double d = now - then;
  // Both times are whole nanoseconds of the clock; the subtraction's rounding error is far below one.
  if (!std::isfinite(d) || std::fabs(d) > 1e9) return d;
  return std::round(d * 1e9) / 1e9;
}

void NorvObserver::setupEventTap() {
  bool active = settings.dragCaptureMode && settings.dragCaptureSuppressNative;
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  tapState.eventTap = platform_.events->createSessionTap(kTapMask, !active, [weak](InputEvent& event) {
    auto self = weak.lock();
    return self ? self->tapCallback(event.type, event) : TapVerdict::Pass;
  });
  if (!tapState.eventTap) {
    reportObserverError("EVENT_TAP_UNAVAILABLE", "event tap unavailable");
    log("event tap unavailable");
    return;
  }
  tapState.eventTap->addToMainLoop();
  tapState.runLoopSource = true;
  tapState.eventTap->setEnabled(true);
  log("event tap enabled");
}

TapVerdict NorvObserver::tapCallback(std::uint32_t type, InputEvent& event) {
  if (type == EventType::TapDisabledByTimeout || type == EventType::TapDisabledByUserInput) {
    handleTapDisabled(type);
    return TapVerdict::Pass;
  }
  handle(type, event);
  if (type == EventType::LeftMouseUp) {
    // A release is never dropped; it may only be moved back to the press point.
    neutralizeSuppressedMouseUp(event);
    return TapVerdict::Pass;
  }
  return shouldSwallow(type) ? TapVerdict::Drop : TapVerdict::Pass;
}

void NorvObserver::handle(std::uint32_t type, InputEvent& event) {
  switch (type) {
    case EventType::FlagsChanged:
      tapState.optionDown = (event.flags & EventFlags::Option) != 0;
      updateCurrentModifiers(event.flags);
      if (tapState.mouseIsDown && tapState.optionDown) tapState.optionSeenDuringMouse = true;
      break;
    case EventType::LeftMouseDown:
      mousePressed(event);
      break;
    case EventType::LeftMouseUp:
      mouseReleased(event);
      break;
    case EventType::MouseMoved:
      gestures.mouseEventState.record(type);
      trackMovement(event);
      break;
    case EventType::LeftMouseDragged:
      gestures.mouseEventState.record(type);
      trackMovement(event);
      handleDragTracking(event);
      break;
    case EventType::KeyDown:
      handleKeyDown(event);
      break;
    default:
      break;
  }
}

void NorvObserver::updateCurrentModifiers(std::uint64_t flags) {
  std::set<std::string> words;
  if (flags & EventFlags::Shift) words.insert("shift");
  if (flags & EventFlags::Control) words.insert("control");
  if (flags & EventFlags::Option) words.insert("option");
  if (flags & EventFlags::Command) words.insert("command");
  tapState.currentModifiers = std::move(words);
}

void NorvObserver::neutralizeSuppressedMouseUp(InputEvent& event) {
  if (tapState.wasSuppressingAtMouseUp && tapState.mouseDownPosition) event.location = *tapState.mouseDownPosition;
}

bool NorvObserver::shouldSwallow(std::uint32_t type) const {
  return settings.dragCaptureMode && type == EventType::LeftMouseDragged && tapState.suppressingMouseEvents;
}

void NorvObserver::handleTapDisabled(std::uint32_t type) {
  double now = loop_.now();
  bool selfInduced = type == EventType::TapDisabledByUserInput &&
                     (pasting.tapSuspendDepth > 0 || elapsedSince(pasting.lastTapResumeAt) < selfTapDisableGrace);
  if (selfInduced) {
    // While a suspension is outstanding the matching resume brings the tap back.
    if (pasting.tapSuspendDepth == 0 && tapState.eventTap && !tapState.eventTap->isEnabled()) tapState.eventTap->setEnabled(true);
    cancelDragAfterTapDisable();
    return;
  }
  // A fixed window from its first counted disable, not a sliding one.
  if (elapsedSince(tapState.tapDisableWindowStart) > tapDisableWindow) {
    tapState.tapDisableWindowStart = now;
    tapState.tapDisableCount = 0;
  }
  ++tapState.tapDisableCount;
  std::string reason = type == EventType::TapDisabledByTimeout ? "timeout" : "user input";
  reportObserverError("EVENT_TAP_DISABLED",
                      "event tap disabled by system (" + reason + "); re-enabling (" +
                          std::to_string(tapState.tapDisableCount) + "/" + std::to_string(tapDisableMaxRetries) + ")",
                      "warning");
  if (tapState.tapDisableCount <= tapDisableMaxRetries) {
    if (tapState.eventTap) tapState.eventTap->setEnabled(true);
  } else {
    reportObserverError("EVENT_TAP_DISABLED_PERMANENTLY",
                        "event tap disabled repeatedly; giving up on this helper process instead of retrying forever");
    auto tap = std::move(tapState.eventTap);
    tapState.eventTap.reset();
    if (tap) {
      tap->setEnabled(false);
      tap->invalidate();
    }
    if (tapState.runLoopSource && tap) tap->removeFromMainLoop();
    tapState.runLoopSource = false;
  }
  cancelDragAfterTapDisable();
}

void NorvObserver::cancelDragAfterTapDisable() {
  if (!tapState.dragTrackingActive && !tapState.suppressingMouseEvents) return;
  tapState.dragTrackingActive = false;
  tapState.dragTrackingCancelled = false;
  tapState.suppressingMouseEvents = false;
  emitDragEvent("cancel", std::nullopt, std::nullopt);
}

}  // namespace norv
