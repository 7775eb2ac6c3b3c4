#include "support/live_check_rig.h"

#include <gtest/gtest.h>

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
    callbacks.emit = [this, &loop, forward](const Json& payload) {
      emitted.push_back(payload);
      if (const Json& event = payload.value("liveCheck", Json::object()); event.value("event", "") == "applied")
        appliedAt[event.value("issueId", "")] = loop.now();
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

void LiveCheckScene::start(std::int32_t appPID) {
  pid = appPID;
  if (!h.makeLiveCheck) h.makeLiveCheck = rig.factory(h.loop, h.desktop->platform());
  h.start();
  field = h.desktop->app(pid)->focusedText();
}

AXElement LiveCheckScene::fieldHandle() {
  Accessibility& ax = *h.desktop->platform().accessibility;
  AXValue v;
  ax.copyAttribute(ax.application(pid), "AXFocusedUIElement", v);
  return v.element();
}

void LiveCheckScene::enableAndHold(const std::string& command) {
  h.send(command);
  if (!engine().held.field) engine().takeField(fieldHandle());
  ASSERT_TRUE(engine().held.field);
}

void LiveCheckScene::edit(const std::u16string& text) {
  h.desktop->setValue(*field, text);
  engine().refreshText();
}

std::vector<std::string> LiveCheckScene::issueIDs() const {
  std::vector<std::string> ids;
  for (const auto& i : rig.engine->held.issues) ids.push_back(i.id);
  return ids;
}

}  // namespace norv::testing
