#include "support/live_check_rig.h"

namespace norv::testing {

LiveCheckFactory LiveCheckRig::factory(EventLoop& loop, Platform platform) {
  return [this, &loop, platform](LiveCheckCallbacks callbacks) -> std::shared_ptr<LiveCheckCommands> {
    NorvLiveCheckDeps deps;
    deps.loop = &loop;
    deps.platform = platform;
    deps.spellChecker = &spell;
    deps.languages = &languages;
    UserInterface* ui = platform.ui;
    deps.makeOverlay = [this, &loop, ui]() -> std::shared_ptr<LiveOverlay> {
      if (!overlay) overlay = NorvLiveOverlay::create(loop, *ui);
      return overlay;
    };
    deps.makeRequestID = [this] { return "REQ-" + std::to_string(++requestIDs); };
    deps.languageModel = languageModel;
    deps.background = &grammarWork;
    auto forward = std::move(callbacks.emit);
    callbacks.emit = [this, forward](const Json& payload) {
      emitted.push_back(payload);
      if (forward) forward(payload);
    };
    engine = NorvLiveCheck::create(std::move(deps), std::move(callbacks));
    return engine;
  };
}

std::shared_ptr<NorvLiveCheck> LiveCheckRig::make(EventLoop& loop, Platform platform) {
  factory(loop, platform)(LiveCheckCallbacks{});
  return engine;
}

std::vector<Json> LiveCheckRig::events(const std::string& kind) const {
  std::vector<Json> found;
  for (const auto& payload : emitted) {
    auto it = payload.find("liveCheck");
    if (it != payload.end() && it->value("event", "") == kind) found.push_back(*it);
  }
  return found;
}

}  // namespace norv::testing
