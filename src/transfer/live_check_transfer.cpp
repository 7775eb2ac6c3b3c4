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
  callbacks.paste = [weak = weak_from_this()](const std::u16string& text, std::int32_t pid) {
    if (auto self = weak.lock()) self->pasteLiveCheckReplacement(text, pid);
  };
  // Types at the caret of whatever application is in front; the pid is not used.
  callbacks.insert = [weak = weak_from_this()](const std::u16string& text, std::int32_t) {
    if (auto self = weak.lock()) self->insertLiveCheckText(text);
  };
  callbacks.restoreClipboard = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->restoreLiveCheckClipboard();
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

void NorvObserver::pasteLiveCheckReplacement(const std::u16string& text, std::int32_t pid) {
  if (text.empty()) {
    postBackspace();
    return;
  }
  // Held for the live check, which gives the clipboard back once the field shows the paste; the guard
  // time bounds the hold also when the check has gone meanwhile.
  holdClipboardForLiveCheck(text);
  const std::uint64_t generation = clipboard.heldClipboardGeneration;
  performPaste(pid, std::nullopt);
  if (!clipboard.heldClipboard || generation != clipboard.heldClipboardGeneration) return;
  clipboard.heldClipboard->restoreDueNs = loop_.nowNs() + durationToNs(NorvLiveCheck::pasteGuard);
  loop_.postDelayed(NorvLiveCheck::pasteGuard, [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (!self || generation != self->clipboard.heldClipboardGeneration) return;
    self->restoreLiveCheckClipboard();
    self->maybeExit();  // an exit may have waited for this restore
  });
}

void NorvObserver::insertLiveCheckText(const std::u16string& text) {
  suspendEventTap();
  if (text.empty()) {
    postBackspace();
  } else {
    holdClipboardForLiveCheck(text);
    issuePasteKeystroke();
    clipboard.heldClipboard->restoreDueNs = loop_.nowNs() + durationToNs(clipboardRestoreDelay);
  }
  scheduleTapResume();
}

void NorvObserver::restoreLiveCheckClipboard() {
  // A hold taken over by a later paste is that paste's to restore, after its delay.
  if (!clipboard.heldClipboard || clipboard.heldClipboard->holder != ClipboardHolder::liveCheck) return;
  HeldClipboard held = std::move(*clipboard.heldClipboard);
  clipboard.heldClipboard.reset();
  ++clipboard.heldClipboardGeneration;
  restoreClipboard(held.snapshot, held.changeCount);
}

}  // namespace norv
