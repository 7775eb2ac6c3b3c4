// The engine's own work on the field's application held while a fix applies. A slow application
// (a large web page answers each call in tens of milliseconds) makes a check run, a layout or a field
// search last a large part of a second, and the fix's next look at the field, which notices the
// user's key, click or focus change and gives its paste up, would wait behind it.
#include <utility>

#include "livecheck/norv_live_check.h"

namespace norv {

bool NorvLiveCheck::heldForFix(bool HeldWork::*step) {
  if (!choices.applying) return false;
  heldWork.*step = true;
  return true;
}

void NorvLiveCheck::endFix() {
  choices.applying = false;
  if (!heldWork.any()) return;
  // Behind the report and the host's commands that came meanwhile.
  loop().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->resumeHeldWork();
  });
}

void NorvLiveCheck::resumeHeldWork() {
  // Another fix started meanwhile: its report brings this back. On a stop signal the exit follows.
  if (choices.applying || stopping()) return;
  const HeldWork work = std::exchange(heldWork, HeldWork{});
  // The focus and the text first: the user may have typed or moved on during the fix.
  if (work.field) refreshField();
  if (work.check) {
    runCheck();
  } else if (work.merge && settings.enabled && held.field && !pending.checkWork) {
    rebuildIssues(sentenceRanges(held.text));
    layout();
  } else if (work.layout || work.merge) {
    layout();
  } else if (work.probe) {
    probeLayout();
  }
  if (work.suggest) requestSuggestions(sentenceRanges(held.text));
  if (work.grammar) pumpGrammar();
}

}  // namespace norv
