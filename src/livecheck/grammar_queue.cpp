// The grammar model's queue, as far as the engine's lifecycle resets it.
#include "livecheck/norv_live_check.h"

namespace norv {

void NorvLiveCheck::resetGrammarQueue() {
  // A new generation: an answer still in flight is dropped when it arrives.
  ++grammarQueue.grammarGeneration;
  grammarQueue.grammarRunning = false;
  grammarQueue.grammarAttempts.clear();
  grammarQueue.grammarBackoff = 0;
  grammarQueue.grammarRetryAt = 0;
  if (grammarQueue.grammarRetryWork) grammarQueue.grammarRetryWork->cancel();
  grammarQueue.grammarRetryWork = nullptr;
}

}  // namespace norv
