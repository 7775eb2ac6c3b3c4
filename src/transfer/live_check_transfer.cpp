// The callbacks through which the live check writes fixes into other applications.
#include "core/text.h"
#include "livecheck/norv_live_check.h"
#include "observer/norv_observer.h"

namespace norv {

LiveCheckCallbacks NorvObserver::makeLiveCheckCallbacks() {
  LiveCheckCallbacks callbacks;
  callbacks.emit = [weak = weak_from_this()](const Json& payload) {
    if (auto self = weak.lock()) self->emitProtocolPayload(payload, "live-check");
  };
  callbacks.paste = [weak = weak_from_this()](const std::u16string& text, std::int32_t pid,
                                               const std::function<bool()>& goOn) {
    auto self = weak.lock();
    return self && self->pasteLiveCheckReplacement(text, pid, goOn);
  };
  // Types at the caret of whatever application is in front; the pid is not used.
  callbacks.insert = [weak = weak_from_this()](const std::u16string& text, std::int32_t) {
    if (auto self = weak.lock()) self->insertLiveCheckText(text);
  };
  callbacks.restoreClipboard = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->restoreLiveCheckClipboard();
  };
  callbacks.withdrawPaste = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->withdrawLiveCheckPaste();
  };
  callbacks.stopping = [weak = weak_from_this()] {
    auto self = weak.lock();
    return !self || self->stopSignalled();
  };
  callbacks.log = [weak = weak_from_this()](const std::string& message) {
    if (auto self = weak.lock()) self->log(message);
  };
  return callbacks;
}

void NorvObserver::postBackspace() {
  // Flags set to 0 explicitly: a held Option would otherwise delete a whole word.
  postOwnKeyEvent(51, true, 0);
  loop_.sleep(0.02);
  postOwnKeyEvent(51, false, 0);
}

void NorvObserver::holdClipboardForLiveCheck(const std::u16string& text) {
  PasteboardSnapshot snapshot = takeUserClipboardSnapshot();
  copyToClipboard(toUtf8(text), std::nullopt);
  clipboard.heldClipboard = HeldClipboard{std::move(snapshot), platform_.pasteboard->changeCount(), ClipboardHolder::liveCheck};
}

bool NorvObserver::pasteLiveCheckReplacement(const std::u16string& text, std::int32_t pid,
                                             const std::function<bool()>& goOn) {
  if (stopSignalled()) return false;  // nothing goes out once the process is stopping
  if (text.empty()) {
    if (goOn && !goOn()) return false;
    postBackspace();
    return true;
  }
  // Held for the live check, which gives the clipboard back once the field shows the paste; the guard
  // time bounds the hold also when the check has gone meanwhile.
  holdClipboardForLiveCheck(text);
  const std::uint64_t generation = clipboard.heldClipboardGeneration;
  if (!performPaste(pid, std::nullopt, goOn)) {
    // The activation's waits let the field change: the paste is not wanted any more.
    restoreLiveCheckClipboard();
    return false;
  }
  if (!clipboard.heldClipboard || generation != clipboard.heldClipboardGeneration) return true;
  clipboard.heldClipboard->restoreDueNs = loop_.nowNs() + durationToNs(NorvLiveCheck::pasteGuard);
  loop_.postDelayed(NorvLiveCheck::pasteGuard, [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (!self || generation != self->clipboard.heldClipboardGeneration) return;
    self->restoreLiveCheckClipboard();
    self->maybeExit();  // an exit may have waited for this restore
  });
  return true;
}

void NorvObserver::insertLiveCheckText(const std::u16string& text) {
  if (stopSignalled()) return;
  suspendEventTap();
  if (text.empty()) {
    postBackspace();
  } else {
    holdClipboardForLiveCheck(text);
    issuePasteKeystroke();
    clipboard.heldClipboard->restoreDueNs = loop_.nowNs() + durationToNs(NorvLiveCheck::pasteGuard);
  }
  scheduleTapResume();
}

void NorvObserver::restoreLiveCheckClipboard() {
  // A hold taken over by a later paste is that paste's to restore, after its delay.
  if (!clipboard.heldClipboard || clipboard.heldClipboard->holder != ClipboardHolder::liveCheck) return;
  // A withdrawn paste may still arrive: the board stays empty until its guard time has passed.
  if (clipboard.heldClipboard->withdrawn && clipboard.heldClipboard->restoreDueNs > loop_.nowNs()) return;
  HeldClipboard held = std::move(*clipboard.heldClipboard);
  clipboard.heldClipboard.reset();
  ++clipboard.heldClipboardGeneration;
  restoreClipboard(held.snapshot, held.changeCount);
  if (shell.stopSignal) checkStopSignal();  // the exit waited for this paste
}

void NorvObserver::withdrawLiveCheckPaste() {
  // Someone else wrote to the board since our paste: their content stays, and so does the gap.
  if (!heldClipboardIsCurrent() || clipboard.heldClipboard->holder != ClipboardHolder::liveCheck) return;
  HeldClipboard& held = *clipboard.heldClipboard;
  if (held.withdrawn) return;
  Pasteboard& board = *platform_.pasteboard;
  board.clearContents();
  held.changeCount = board.changeCount();
  held.withdrawn = true;
  const std::uint64_t generation = clipboard.heldClipboardGeneration;
  loop_.postDelayed(nsToSeconds(std::max<TimeNs>(0, held.restoreDueNs - loop_.nowNs())), [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (!self || generation != self->clipboard.heldClipboardGeneration) return;
    self->restoreLiveCheckClipboard();
    self->maybeExit();  // an exit may have waited for this restore
  });
}

bool NorvObserver::stopSignalled() const {
  return shell.stopSignal != 0 || (deps_.stopSignal && deps_.stopSignal->load() != 0);
}

}  // namespace norv
