// Motion pauses: while the target window moves or resizes, or its text scrolls, the marks are taken
// down; they are measured and drawn again once the movement has been still for a quiet time.
#include <algorithm>

#include "livecheck/norv_live_check.h"
#include "platform/events.h"

namespace norv {

namespace {
// A wheel event younger than one and a half ticks: the user is still scrolling.
constexpr double kScrollCurrent = 1.5 * NorvLiveCheck::tickInterval;
// The end of a pause is never scheduled closer than this.
constexpr double kMinMotionEndDelay = 0.01;
// Added to the wait so that clock rounding never wakes the end a hair before `motionUntil`.
constexpr double kClockRounding = 1e-9;
}  // namespace

void NorvLiveCheck::beginMotion(double quiet, const std::string& cause) {
  marks.lastClearCause = cause;
  // Extended by each trigger, never shortened.
  marks.motionUntil = std::max(marks.motionUntil, now() + quiet);
  emitClear();
  if (marks.layoutWork) marks.layoutWork->cancel();
  marks.layoutWork = nullptr;
  scheduleMotionEnd();
}

void NorvLiveCheck::scheduleMotionEnd() {
  if (marks.motionWork) marks.motionWork->cancel();
  double wait = std::max(kMinMotionEndDelay, marks.motionUntil - now()) + kClockRounding;
  marks.motionWork = loop().postDelayed(wait, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->marks.motionWork = nullptr;
    if (self->now() < self->marks.motionUntil) {
      self->scheduleMotionEnd();  // extended meanwhile
      return;
    }
    self->marks.motionUntil = 0;
    self->layout();
  });
}

void NorvLiveCheck::watchScroll() {
  // During a pause the marks are down, so a pause that lasts keeps watching; marks scrolled out of
  // view are watched for the scroll that brings them back.
  if (!marks.shown && marks.motionUntil <= 0 && !marks.outOfView) return;
  EventServices* events = fixed.deps.platform.events;
  if (!events) return;
  if (events->secondsSinceLastEvent(EventType::ScrollWheel) < kScrollCurrent) beginMotion(scrollQuiet, "scroll");
}

void NorvLiveCheck::watchMotionFast() {
  if (!marks.shown) return;
  if (overlay().targetWindowMoved()) beginMotion(moveQuiet, "window-bounds");
  else watchScroll();
}

}  // namespace norv
