#pragma once
// The live-check engine with test dependencies: fake spell checker and language identifier, the real
// overlay on the platform's (simulated) user interface, numbered request ids. The payloads the engine
// emits are kept as it built them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/event_loop.h"
#include "core/executor.h"
#include "core/json.h"
#include "livecheck/norv_live_check.h"
#include "overlay/norv_live_overlay.h"
#include "support/demo_apps.h"
#include "support/fake_language_services.h"
#include "support/observer_harness.h"

namespace norv::testing {

constexpr const char* kOn = R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})";
constexpr const char* kOff = R"({"type":"NORV_OBSERVER_LIVE_CHECK"})";

class LiveCheckRig {
 public:
  FakeSpellChecker spell;
  FakeLanguageIdentifier languages;
  std::shared_ptr<NorvLiveOverlay> overlay;  // made when the engine first asks for its overlay
  std::vector<Json> emitted;                 // each {"liveCheck": {...}} as the engine built it
  std::map<std::string, double> appliedAt;   // issue id -> the loop's time of its last "applied" event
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

// The engine inside an observer on the demo desktop, watching the focused text area of one
// application: what the live check's scenario fixtures share. A fixture sets the rig up (spell lists,
// a model, its own h.makeLiveCheck) before start().
class LiveCheckScene {
 public:
  // The observer started with the rig's engine, unless h.makeLiveCheck is already set; `field` is
  // the focused text area of `pid`.
  void start(std::int32_t pid = 501);
  NorvLiveCheck& engine() { return *rig.engine; }
  // The field as Accessibility hands it out: the application's focused element.
  AXElement fieldHandle();
  // Checking on with `command`, the field held (and checked at once).
  void enableAndHold(const std::string& command = R"({"type":"NORV_OBSERVER_LIVE_CHECK","enabled":true})");
  // The user changes the field; the engine hears of it as from the value-change notification.
  void edit(const std::u16string& text);
  std::vector<std::string> issueIDs() const;

  ObserverHarness h;
  LiveCheckRig rig;
  std::shared_ptr<SimElement> field;
  std::int32_t pid = 501;
};

}  // namespace norv::testing
