// The ways out of the process: end of input, the reader of our output gone, a stop signal. Each
// gives the user's clipboard back first; only end of input still writes the answers owed.
#include "observer/norv_observer.h"

namespace norv {

void NorvObserver::requestExit() {
  shell.exitRequested = true;
  maybeExit();
}

void NorvObserver::noteOutputGone() {
  if (shell.outputGone) return;
  shell.outputGone = true;
  log("standard output closed by its reader; exiting");
  // Not inside the write: the work that wrote (a paste) first finishes and holds the user's clipboard.
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  loop_.post([weak] {
    if (auto self = weak.lock()) self->maybeExit();
  });
}

void NorvObserver::maybeExit() {
  if (exiting_ || !(shell.exitRequested || shell.outputGone)) return;
  if (!shell.outputGone && shell.pendingCaptureAnswers > 0) return;
  // The target of our last paste or insert gets its time to read it before the clipboard comes back.
  if (heldClipboardIsCurrent() && clipboard.heldClipboard->restoreDueNs > loop_.nowNs()) {
    std::weak_ptr<NorvObserver> weak = weak_from_this();
    loop_.postDelayed(nsToSeconds(clipboard.heldClipboard->restoreDueNs - loop_.nowNs()), [weak] {
      if (auto self = weak.lock()) self->maybeExit();
    });
    return;
  }
  finishExit(0);
}

void NorvObserver::checkStopSignal() {
  int signal = deps_.stopSignal ? deps_.stopSignal->load() : 0;
  if (signal == 0 || exiting_) return;
  if (!shell.stopSignal) {
    shell.stopSignal = signal;
    log("signal " + std::to_string(signal) + "; exiting");
  }
  // A live-check paste still on its way would paste the user's clipboard if it came back now: the
  // exit waits until the paste lands (the live check gives the clipboard back) or its guard time ends.
  if (heldClipboardIsCurrent() && clipboard.heldClipboard->holder == ClipboardHolder::liveCheck &&
      clipboard.heldClipboard->restoreDueNs > loop_.nowNs())
    return;
  finishExit(128 + signal);
}

void NorvObserver::finishExit(int status) {
  exiting_ = true;
  restoreHeldClipboardNow();  // skipped when someone wrote to the board after us
  if (deps_.exitProcess) deps_.exitProcess(status);
}

}  // namespace norv
