// Retrieval passes: one effort to read (and usually report) the user's selection, spread over the
// configured pass delays because other applications settle their selection some time after a release.
#include "observer/norv_observer.h"

namespace norv {

void NorvObserver::startRetrieval(bool emit, const std::string& trigger) {
  log("retrieval start trigger=" + trigger + " emit=" + (emit ? "1" : "0"));
  ++retrieval.sequence;
  log("start retrieval seq=" + std::to_string(retrieval.sequence) + " passes=" + describePasses(settings.passes));
  cancelPendingFallbackClear();

  retrieval.emitOnCapture = emit;
  retrieval.selectionTrigger = trigger;
  appContext.retrievalTrigger = trigger;
  retrieval.emitOnCaptureSequence = retrieval.sequence;
  selectionCapture.clipboardAttemptedSequence = 0;
  selectionCapture.clipboardAttemptSucceeded = false;
  selectionCapture.richContentAttemptedSequence = 0;
  selectionCapture.richContentAttemptSucceeded = false;
  selectionCapture.richContentCachedHTML.reset();
  selectionCapture.richContentCachedText.reset();

  for (auto& item : retrieval.retrievalTimers) item->cancel();
  retrieval.retrievalTimers.clear();

  std::weak_ptr<NorvObserver> weak = weak_from_this();
  const std::uint64_t scheduledSequence = retrieval.sequence;
  for (std::size_t i = 0; i < settings.passes.size(); ++i) {
    // The loop turns NaN and negative delays into 0 and never fires an infinite one.
    retrieval.retrievalTimers.push_back(loop_.postDelayed(settings.passes[i], [weak, scheduledSequence, i] {
      auto self = weak.lock();
      if (self && self->retrieval.sequence == scheduledSequence) self->attempt(i);
    }));
  }
}

void NorvObserver::cancelPendingFallbackClear() {
  ++payloads.fallbackClearToken;
  if (payloads.pendingFallbackClearWork) payloads.pendingFallbackClearWork->cancel();
  payloads.pendingFallbackClearWork.reset();
}

void NorvObserver::attempt(std::size_t passIndex) {
  if (passIndex >= settings.passes.size()) return;
  if (settings.debugEnabled) {
    std::optional<std::int32_t> pid = appContext.selectionAppPID ? appContext.selectionAppPID : frontmostPID();
    std::string delay = describePasses({settings.passes[passIndex]});
    log("attempt pass=" + std::to_string(passIndex) + " delay=" + delay.substr(1, delay.size() - 2) +
        " pid=" + (pid ? std::to_string(*pid) : std::string("nil")));
  }
  // The last pass by list position, not by delay.
  const bool isLast = passIndex + 1 == settings.passes.size();
  auto captured = captureSelectedText(isLast, false);
  if (captured) {
    auto rich = enrichedHTML(captured->text);
    if (currentRetrievalReports()) {
      if (rich)
        emit(rich->text, captured->isEditable, rich->html);
      else
        emit(captured->text, captured->isEditable, std::nullopt);
    }
    return;
  }
  if (!isLast || !currentRetrievalReports()) return;
  if (appContext.retrievalTrigger != defaultMouseTrigger) emitCaptureMiss();
  if (gestures.lastHadSelection) {
    if (isActionTrigger(retrieval.selectionTrigger))
      log("fallback clear suppressed for action trigger=" + retrieval.selectionTrigger);
    else
      scheduleConfirmedFallbackClear();
  } else {
    log("selection empty after passes");
    writeStderr("selected is empty");
  }
}

}  // namespace norv
