// The marks watchdog: once a second, compares the marks that should be on screen with what the
// overlay shows; reports marks missing for 3 s (and the window over them), heals an episode once,
// and reports when marks come back after a report.
#include <cmath>
#include <cstdint>
#include <string>

#include "livecheck/norv_live_check.h"
#include "livecheck/text_geometry.h"

namespace norv {

namespace {

// Whole seconds, fraction dropped; times here are the loop's own, never outside input.
std::int64_t wholeSeconds(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  return static_cast<std::int64_t>(std::trunc(seconds));
}

}  // namespace

void NorvLiveCheck::watchMarks() {
  const double t = now();
  Watchdog& w = watchdog;
  if (attachment.observedPID == 0 || attachment.observedPID != attachment.frontPID) {
    w.marksMissingSince.reset();
    w.marksHiddenReported = false;
    return;
  }
  // Marks scrolled out of view are not missing, nor are those whose layout waits for a fix.
  const bool expected =
      held.field && !held.issues.empty() && marks.motionUntil <= t && !marks.outOfView && !choices.applying;
  if (!expected) {
    // A reported episode stays open until the marks are back, so that the host hears of it.
    if (!w.marksHiddenReported) w.marksMissingSince.reset();
    return;
  }
  LiveOverlay& o = overlay();
  if (o.marksOnScreen()) {
    if (w.marksHiddenReported && w.marksMissingSince)
      diagnose("LIVE_CHECK_MARKS_SHOWN",
               "after" + std::to_string(wholeSeconds(t - *w.marksMissingSince)) + "." + marks.lastClearCause);
    w.marksMissingSince.reset();
    w.marksHiddenReported = false;
    return;
  }
  if (!w.marksMissingSince) {
    w.marksMissingSince = t;
    marks.lastClearCause = "none";
    w.marksHealed = false;
  }
  if (w.marksHealed) return;
  if (t - *w.marksMissingSince < marksMissingDelay) return;
  // 0 is "never": a clock that started less than 300 s ago must not hold back the first report.
  const bool reportAllowed = w.marksHiddenReportedAt <= 0 || t - w.marksHiddenReportedAt >= diagnosticInterval;
  if (!w.marksHiddenReported && reportAllowed) {
    w.marksHiddenReported = true;
    w.marksHiddenReportedAt = t;
    diagnose("LIVE_CHECK_MARKS_HIDDEN", marksState(t));
    if (auto cover = o.coverDescription()) diagnose("LIVE_CHECK_MARKS_COVERED", *cover);
  }
  // Rebuilding cannot lift a window that lies over the text.
  if (o.coveredMarks() != 0) return;
  w.marksHealed = true;
  healMarks();
}

std::string NorvLiveCheck::marksState(double now) {
  std::size_t rects = 0;
  for (const auto& item : marks.lastItems) rects += item.rects.size();
  const bool visible = held.field && visibleFrame(held.field).has_value();
  const std::int64_t sinceShow = marks.lastShowAt <= 0 ? -1 : wholeSeconds(now - marks.lastShowAt);
  return "is" + std::to_string(held.issues.size()) + ".sh" + (marks.shown ? "1" : "0") + ".it" +
         std::to_string(marks.lastItems.size()) + ".rc" + std::to_string(rects) + ".fv" + (visible ? "1" : "0") +
         ".la" + std::to_string(wholeSeconds(now - marks.lastLayoutAt)) + ".sw" + std::to_string(sinceShow) + "." +
         (fixed.geometry ? fixed.geometry->diagnosticState() : std::string("gmu.pc0")) + "." +
         overlay().diagnosticState();
}

void NorvLiveCheck::healMarks() {
  // Mode and pieces are measured afresh.
  if (fixed.geometry) fixed.geometry->reset();
  emitClear();
  overlay().discardWindow();
  layout();
  marks.lastClearCause = "heal";
}

}  // namespace norv
