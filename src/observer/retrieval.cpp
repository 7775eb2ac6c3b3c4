// Retrieval passes: one effort to read (and usually report) the user's selection, spread over the
// configured pass delays because other applications settle their selection some time after a release.
#include "observer/norv_observer.h"

namespace norv {

void NorvObserver::startRetrieval(bool emit, const std::string& trigger) {
  log("retrieval start trigger=" + trigger + " emit=" + (emit ? "1" : "0"));
  ++sequence;
  log("start retrieval seq=" + std::to_string(sequence) + " passes=" + describePasses(passes));
  cancelPendingFallbackClear();

  emitOnCapture = emit;
  selectionTrigger = trigger;
  retrievalTrigger = trigger;
  emitOnCaptureSequence = sequence;
  clipboardAttemptedSequence = 0;
  clipboardAttemptSucceeded = false;
  richContentAttemptedSequence = 0;
  richContentAttemptSucceeded = false;
  richContentCachedHTML.reset();
  richContentCachedText.reset();

  for (auto& item : retrievalTimers) item->cancel();
  retrievalTimers.clear();

  std::weak_ptr<NorvObserver> weak = weak_from_this();
  const std::uint64_t scheduledSequence = sequence;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    // The loop turns NaN and negative delays into 0 and never fires an infinite one.
    retrievalTimers.push_back(loop_.postDelayed(passes[i], [weak, scheduledSequence, i] {
      auto self = weak.lock();
      if (self && self->sequence == scheduledSequence) self->attempt(i);
    }));
  }
}

void NorvObserver::cancelPendingFallbackClear() {
  ++fallbackClearToken;
  if (pendingFallbackClearWork) pendingFallbackClearWork->cancel();
  pendingFallbackClearWork.reset();
}

void NorvObserver::attempt(std::size_t passIndex) {
  if (passIndex >= passes.size()) return;
  if (debugEnabled) {
    std::optional<std::int32_t> pid = selectionAppPID ? selectionAppPID : frontmostPID();
    std::string delay = describePasses({passes[passIndex]});
    log("attempt pass=" + std::to_string(passIndex) + " delay=" + delay.substr(1, delay.size() - 2) +
        " pid=" + (pid ? std::to_string(*pid) : std::string("nil")));
  }
  // The last pass by list position, not by delay.
  const bool isLast = passIndex + 1 == passes.size();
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
  if (retrievalTrigger != defaultMouseTrigger) emitCaptureMiss();
  if (lastHadSelection) {
    if (isActionTrigger(selectionTrigger))
      log("fallback clear suppressed for action trigger=" + selectionTrigger);
    else
      scheduleConfirmedFallbackClear();
  } else {
    log("selection empty after passes");
    writeStderr("selected is empty");
  }
}

}  // namespace norv
