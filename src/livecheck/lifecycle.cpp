// Switching checking on and off, the debounced check and the typing-idle timer.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::start() {
  settings.enabled = true;
  if (!ticking.tickTimer) {
    ticking.tickTimer = loop().scheduleTimer(tickInterval, true, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->tick();
    });
  }
  if (!ticking.activationObserver) {
    if (auto* workspace = fixed.deps.platform.workspace) {
      ticking.activationObserver =
          workspace->observeActivation([weak = weak_from_this()](const std::optional<RunningApp>& app) {
            if (auto self = weak.lock()) self->handleActivation(app);
          });
    }
  }
  if (settings.localCheck) NorvGrammarModel::prewarm(grammarModel());
  ticking.tickCount = 0;
  tick();
}

void NorvLiveCheck::stop() {
  settings.enabled = false;
  if (ticking.tickTimer) ticking.tickTimer->invalidate();
  ticking.tickTimer = nullptr;
  if (ticking.activationObserver) {
    if (auto* workspace = fixed.deps.platform.workspace) workspace->removeActivationObserver(*ticking.activationObserver);
    ticking.activationObserver.reset();
  }
  detachObserver();
  attachment.observedPID = 0;
  resetField();
  emitClear();
  attachment.engines.clear();
  resetGrammarQueue();
}

void NorvLiveCheck::scheduleCheck() {
  if (pending.checkWork) pending.checkWork->cancel();
  pending.checkWork = later(typingPause, &NorvLiveCheck::runCheck);
}

void NorvLiveCheck::scheduleIdleCheck() {
  if (pending.idleWork) pending.idleWork->cancel();
  pending.typingIdle = false;
  pending.idleWork = later(idleCheckDelay, &NorvLiveCheck::typingIdleStep);
}

void NorvLiveCheck::resetResults() {
  for (const auto& [requestID, sentences] : requests.pendingSuggest)
    emitEvent(Json{{"event", "suggest-cancel"}, {"requestId", requestID}});
  requests.pendingSuggest.clear();
  caches.suggested.clear();
  requests.suggestRequested.clear();
  if (!settings.enabled || !held.field) return;
  auto sentences = sentenceRanges(held.text);
  rebuildIssues(sentences);
  layout();
  requestSuggestions(sentences);
}

}  // namespace norv
