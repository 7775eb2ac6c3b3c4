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
  bool active = dragCaptureMode && dragCaptureSuppressNative;
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  eventTap = platform_.events->createSessionTap(kTapMask, !active, [weak](InputEvent& event) {
    auto self = weak.lock();
    return self ? self->tapCallback(event.type, event) : TapVerdict::Pass;
  });
  if (!eventTap) {
    reportObserverError("EVENT_TAP_UNAVAILABLE", "event tap unavailable");
    log("event tap unavailable");
    return;
  }
  eventTap->addToMainLoop();
  runLoopSource = true;
  eventTap->setEnabled(true);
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
      optionDown = (event.flags & EventFlags::Option) != 0;
      updateCurrentModifiers(event.flags);
      if (mouseIsDown && optionDown) optionSeenDuringMouse = true;
      break;
    case EventType::LeftMouseDown:
      mousePressed(event);
      break;
    case EventType::LeftMouseUp:
      mouseReleased(event);
      break;
    case EventType::MouseMoved:
      mouseEventState.record(type);
      trackMovement(event);
      break;
    case EventType::LeftMouseDragged:
      mouseEventState.record(type);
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
  currentModifiers = std::move(words);
}

void NorvObserver::neutralizeSuppressedMouseUp(InputEvent& event) {
  if (wasSuppressingAtMouseUp && mouseDownPosition) event.location = *mouseDownPosition;
}

bool NorvObserver::shouldSwallow(std::uint32_t type) const {
  return dragCaptureMode && type == EventType::LeftMouseDragged && suppressingMouseEvents;
}

void NorvObserver::handleTapDisabled(std::uint32_t type) {
  double now = loop_.now();
  bool selfInduced = type == EventType::TapDisabledByUserInput &&
                     (tapSuspendDepth > 0 || elapsedSince(lastTapResumeAt) < selfTapDisableGrace);
  if (selfInduced) {
    // While a suspension is outstanding the matching resume brings the tap back.
    if (tapSuspendDepth == 0 && eventTap && !eventTap->isEnabled()) eventTap->setEnabled(true);
    cancelDragAfterTapDisable();
    return;
  }
  // A fixed window from its first counted disable, not a sliding one.
  if (elapsedSince(tapDisableWindowStart) > tapDisableWindow) {
    tapDisableWindowStart = now;
    tapDisableCount = 0;
  }
  ++tapDisableCount;
  std::string reason = type == EventType::TapDisabledByTimeout ? "timeout" : "user input";
  reportObserverError("EVENT_TAP_DISABLED",
                      "event tap disabled by system (" + reason + "); re-enabling (" +
                          std::to_string(tapDisableCount) + "/" + std::to_string(tapDisableMaxRetries) + ")",
                      "warning");
  if (tapDisableCount <= tapDisableMaxRetries) {
    if (eventTap) eventTap->setEnabled(true);
  } else {
    reportObserverError("EVENT_TAP_DISABLED_PERMANENTLY",
                        "event tap disabled repeatedly; giving up on this helper process instead of retrying forever");
    auto tap = std::move(eventTap);
    eventTap.reset();
    if (tap) {
      tap->setEnabled(false);
      tap->invalidate();
    }
    if (runLoopSource && tap) tap->removeFromMainLoop();
    runLoopSource = false;
  }
  cancelDragAfterTapDisable();
}

void NorvObserver::cancelDragAfterTapDisable() {
  if (!dragTrackingActive && !suppressingMouseEvents) return;
  dragTrackingActive = false;
  dragTrackingCancelled = false;
  suppressingMouseEvents = false;
  emitDragEvent("cancel", std::nullopt, std::nullopt);
}

}  // namespace norv
