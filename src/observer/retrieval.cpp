// Stand-ins for the retrieval passes and the clear payload until they are built.
#include "observer/norv_observer.h"

namespace norv {

void NorvObserver::startRetrieval(bool emitOnCapture, const std::string& trigger) {
  log("retrieval start trigger=" + trigger + " emit=" + (emitOnCapture ? "1" : "0"));
}

void NorvObserver::emitEmptyIfNeeded(const std::string& reason, const std::string& confidence) {
  log("clear requested reason=" + reason + " confidence=" + confidence);
}

}  // namespace norv
