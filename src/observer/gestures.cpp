// Selection gestures (drags and multi-clicks), the movement clear, and drag capture.
#include <algorithm>
#include <cmath>

#include "observer/norv_observer.h"

namespace norv {

void NorvObserver::MouseEventState::record(std::uint32_t eventType) {
  if (eventType == EventType::LeftMouseDragged) sawDragSinceMouseDown = true;
}

std::pair<bool, std::int64_t> NorvObserver::MouseEventState::isSelectionTrigger(double now, std::int64_t clickState,
                                                                                 Point location) {
  std::int64_t eventClicks = std::max<std::int64_t>(clickState, 0);
  std::int64_t own = 1;
  if (lastLeftMouseUpPosition && secondsBetween(lastLeftMouseUpTime, now) <= multiClickMaxInterval &&
      std::fabs(location.x - lastLeftMouseUpPosition->x) <= multiClickMaxDistance &&
      std::fabs(location.y - lastLeftMouseUpPosition->y) <= multiClickMaxDistance) {
    own = consecutiveClickCount + 1;
  }
  consecutiveClickCount = own;
  lastLeftMouseUpTime = now;
  lastLeftMouseUpPosition = location;
  std::int64_t clicks = std::max(eventClicks, own);
  bool trigger = sawDragSinceMouseDown || clicks >= 2;
  sawDragSinceMouseDown = false;
  return {trigger, clicks};
}

void NorvObserver::mousePressed(const InputEvent& event) {
  tapState.optionDown = (event.flags & EventFlags::Option) != 0;
  tapState.mouseIsDown = true;
  tapState.optionSeenDuringMouse = tapState.optionDown;
  tapState.mouseDownPosition = event.location;
  tapState.dragTrackingActive = false;
  tapState.dragTrackingCancelled = false;
  tapState.suppressingMouseEvents = false;
  tapState.wasSuppressingAtMouseUp = false;
}

void NorvObserver::mouseReleased(const InputEvent& event) {
  tapState.wasSuppressingAtMouseUp = tapState.suppressingMouseEvents;
  double now = loop_.now();
  bool emit = tapState.optionSeenDuringMouse || (event.flags & EventFlags::Option) != 0;
  tapState.mouseIsDown = false;
  tapState.optionSeenDuringMouse = false;

  if (settings.dragCaptureMode && (tapState.dragTrackingActive || tapState.dragTrackingCancelled)) {
    bool cancelled = tapState.dragTrackingCancelled;
    tapState.dragTrackingActive = false;
    tapState.dragTrackingCancelled = false;
    tapState.suppressingMouseEvents = false;
    // Keeps the click run consistent; a captured press never starts a retrieval.
    gestures.mouseEventState.isSelectionTrigger(now, event.clickState, event.location);
    if (!cancelled) {
      Point from = tapState.mouseDownPosition.value_or(event.location);
      Point to = event.location;
      Rect rect{std::min(from.x, to.x), std::min(from.y, to.y), std::fabs(to.x - from.x), std::fabs(to.y - from.y)};
      emitDragEvent("end", to, rect);
    }
    return;
  }

  auto [trigger, clicks] = gestures.mouseEventState.isSelectionTrigger(now, event.clickState, event.location);
  if (!trigger) return;

  appContext.selectionAppPID = pidFromEvent(event);
  if (!appContext.selectionAppPID) appContext.selectionAppPID = frontmostPID();
  gestures.mouseUpPosition = legacyMouseTopLeftPoint();
  updateCurrentModifiers(event.flags);
  gestures.selectionModifiers.assign(tapState.currentModifiers.begin(), tapState.currentModifiers.end());  // a set iterates sorted
  if (settings.debugEnabled) {
    std::string mods;
    for (const auto& m : gestures.selectionModifiers) mods += (mods.empty() ? "" : ",") + m;
    log("trigger=mouse pid=" + (appContext.selectionAppPID ? std::to_string(*appContext.selectionAppPID) : std::string("nil")) +
        " mods=" + mods + " clicks=" + std::to_string(clicks) + " rawClicks=" + std::to_string(event.clickState) +
        " emit=" + (emit ? "true" : "false"));
  }
  if (gestures.mouseUpTimer) gestures.mouseUpTimer->invalidate();
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  gestures.mouseUpTimer = loop_.scheduleTimer(0.03, false, [weak, emit] {
    if (auto self = weak.lock()) self->startRetrieval(emit, defaultMouseTrigger);
  });
}

void NorvObserver::trackMovement(const InputEvent& event) {
  if (!gestures.lastHadSelection || !gestures.selectionAnchor) return;
  if (elapsedSince(gestures.lastMovementCheckTime) < movementCheckInterval) return;
  gestures.lastMovementCheckTime = loop_.now();
  if (elapsedSince(gestures.selectionTimestamp) < minLifetimeBeforeCancel) return;
  if (std::fabs(event.location.x - gestures.selectionAnchor->x) > cancelDistanceX ||
      std::fabs(event.location.y - gestures.selectionAnchor->y) > cancelDistanceY) {
    emitEmptyIfNeeded("movement", "high");
  }
}

void NorvObserver::handleDragTracking(const InputEvent& event) {
  if (!settings.dragCaptureMode || !tapState.mouseIsDown || tapState.dragTrackingCancelled) return;
  if (!tapState.dragTrackingActive) {
    // Option may go down after the drag began; the capture still starts from the press point.
    if (!tapState.optionSeenDuringMouse) return;
    tapState.dragTrackingActive = true;
    tapState.suppressingMouseEvents = true;
    emitDragEvent("start", tapState.mouseDownPosition.value_or(event.location), std::nullopt);
  }
  if (elapsedSince(gestures.lastDragMoveEmit) >= dragMoveEmitInterval) {
    gestures.lastDragMoveEmit = loop_.now();
    emitDragEvent("move", event.location, std::nullopt);
  }
}

void NorvObserver::cancelDragTracking() {
  // The rest of the press stays swallowed: suppressingMouseEvents keeps its value.
  tapState.dragTrackingActive = false;
  tapState.dragTrackingCancelled = true;
  emitDragEvent("cancel", std::nullopt, std::nullopt);
}

void NorvObserver::emitDragEvent(const char* name, const std::optional<Point>& position,
                                 const std::optional<Rect>& rect) {
  Json payload{{"dragEvent", name}};
  if (position) payload["position"] = Json{{"x", position->x}, {"y", position->y}};
  if (rect) {
    payload["rect"] = Json{{"x", rect->x}, {"y", rect->y}, {"width", std::fabs(rect->width)},
                           {"height", std::fabs(rect->height)}};
  }
  emitProtocolPayload(payload, "drag-event");
}

Point NorvObserver::legacyMouseTopLeftPoint() { return legacyTopLeftPoint(platform_.screens->pointerLocation()); }

std::optional<std::int32_t> NorvObserver::pidFromEvent(const InputEvent& event) const {
  if (event.targetPID <= 0) return std::nullopt;
  return event.targetPID;
}

std::optional<std::int32_t> NorvObserver::frontmostPID() {
  auto front = platform_.workspace->frontmostApplication();
  if (!front) return std::nullopt;
  return front->pid;
}

}  // namespace norv
