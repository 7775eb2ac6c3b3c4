#pragma once
// An overlay on a small simulated desktop in virtual time: one 1440x900 screen, the observed editor
// (pid 501) with its window, and another application (pid 502) whose window lies elsewhere until a
// test moves it over the editor.
#include <gtest/gtest.h>

#include "overlay/norv_live_overlay.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

namespace norv::testing {

class OverlayFixture : public ::testing::Test {
 protected:
  OverlayFixture() : loop(clock, true), desktop(SimDesktop::create(loop)) {
    NorvLiveOverlay::resetForTesting();
    desktop->screens.push_back({{0, 0, 1440, 900}, "", Rect{0, 0, 1440, 875}});
    auto& editor = desktop->addApp(501, "com.example.TextEdit", "TextEdit");
    editorWindow = desktop->addWindow(editor, "Notes", {200, 120, 800, 500});
    auto& other = desktop->addApp(502, "com.example.Other", "My App (Beta)");
    otherWindow = desktop->addWindow(other, "Other", {1100, 700, 300, 150});
    desktop->bringToFront(501);
    overlay = NorvLiveOverlay::create(loop, ui());
  }
  ~OverlayFixture() override { NorvLiveOverlay::resetForTesting(); }

  SimUI& ui() { return desktop->ui(); }
  static NorvLiveOverlayItem item(std::string id, std::vector<Rect> rects, std::string kind = "spelling") {
    return NorvLiveOverlayItem{std::move(id), std::move(kind), u"word", {u"fix"}, std::move(rects), {}, {}};
  }
  void showItems(const std::vector<NorvLiveOverlayItem>& items) { overlay->show(items, {0, 0, 1440, 900}, 501); }
  // Puts the other application's window over a top-left rectangle and in front.
  void cover(Rect tl) {
    ui().moveWindow(otherWindow->windowNumber, tl);
    ui().raiseWindow(otherWindow->windowNumber);
  }
  std::vector<bool> hiddenFlags() {
    std::vector<bool> out;
    for (auto& l : overlay->lines()) out.push_back(l.layer->hidden);
    return out;
  }
  SimPanel& marksPanel() { return static_cast<SimPanel&>(*overlay->underlineWindow()); }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimElement> editorWindow, otherWindow;
  std::shared_ptr<NorvLiveOverlay> overlay;
};

}  // namespace norv::testing
