#pragma once
// The live-check engine with test dependencies: fake spell checker and language identifier, the real
// overlay on the platform's (simulated) user interface, numbered request ids. The payloads the engine
// emits are kept as it built them.
#include <memory>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/executor.h"
#include "core/json.h"
#include "livecheck/norv_live_check.h"
#include "support/fake_language_services.h"
#include "overlay/norv_live_overlay.h"

namespace norv::testing {

class LiveCheckRig {
 public:
  FakeSpellChecker spell;
  FakeLanguageIdentifier languages;
  std::shared_ptr<NorvLiveOverlay> overlay;  // made when the engine first asks for its overlay
  std::vector<Json> emitted;                 // each {"liveCheck": {...}} as the engine built it
  std::shared_ptr<NorvLiveCheck> engine;     // the engine the factory made last
  int requestIDs = 0;
  // The grammar queue's model (none unless a test sets one) and the background work it runs on,
  // stepped by the test.
  std::shared_ptr<LanguageModel> languageModel;
  ManualExecutor grammarWork;

  // The overlay's process-wide event pumping is put back for the next test.
  ~LiveCheckRig() { NorvLiveOverlay::resetForTesting(); }

  // A factory for ObserverHarness::makeLiveCheck (or for a bare engine): the observer's emit
  // callback still gets every payload.
  LiveCheckFactory factory(EventLoop& loop, Platform platform);
  // A bare engine without an observer.
  std::shared_ptr<NorvLiveCheck> make(EventLoop& loop, Platform platform);

  // The events of one kind ("diagnostic", ...), unwrapped.
  std::vector<Json> events(const std::string& kind) const;
};

}  // namespace norv::testing
