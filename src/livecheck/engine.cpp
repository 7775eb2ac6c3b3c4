// Creating the engine.
#include "livecheck/norv_live_check.h"
#include "livecheck/text_geometry.h"
#include "platform/spell_checker.h"

namespace norv {

std::shared_ptr<NorvLiveCheck> NorvLiveCheck::create(NorvLiveCheckDeps deps, LiveCheckCallbacks callbacks) {
  std::shared_ptr<NorvLiveCheck> engine(new NorvLiveCheck());
  engine->fixed.callbacks = std::move(callbacks);
  engine->fixed.deps = std::move(deps);
  if (auto* workspace = engine->fixed.deps.platform.workspace) {
    engine->fixed.hostPID = workspace->parentPID();
    engine->fixed.ownPID = workspace->currentPID();
  }
  if (auto* ax = engine->fixed.deps.platform.accessibility) {
    EventLoop* loop = engine->fixed.deps.loop;
    engine->fixed.geometry = std::make_shared<NorvTextGeometry>(*ax, [loop] { return loop->now(); });
  }
  if (engine->fixed.deps.spellChecker) engine->fixed.spellTag = engine->fixed.deps.spellChecker->newDocumentTag();
  return engine;
}

NorvLiveCheck::~NorvLiveCheck() = default;

WorkHandle NorvLiveCheck::later(double seconds, void (NorvLiveCheck::*fn)()) {
  return loop().postDelayed(seconds, [weak = weak_from_this(), fn] {
    if (auto self = weak.lock()) ((*self).*fn)();
  });
}

}  // namespace norv
