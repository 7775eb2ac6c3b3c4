#pragma once
// Set-up that the benchmarks on the simulated desktop share.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "livecheck/norv_live_check.h"
#include "overlay/norv_live_overlay.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

namespace norv::bench {

// A simulated desktop on a virtual clock.
struct BenchDesktop {
  // The focused element of application `pid`, as Accessibility hands it out.
  AXElement focusedElement(std::int32_t pid) const {
    AXValue v;
    platform.accessibility->copyAttribute(platform.accessibility->application(pid), "AXFocusedUIElement", v);
    return v.element();
  }
  // Accessibility calls answered so far, of every kind.
  long axCalls() const {
    long n = 0;
    for (const auto& [name, count] : desktop->axCalls) n += count;
    return n;
  }

  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop = SimDesktop::create(loop);
  Platform platform = desktop->platform();
};

// A spelling issue over `word` at `start`, with one guess.
inline NorvLiveIssue spellingIssue(std::int64_t start, const std::u16string& word, std::u16string guess) {
  return {"spelling:" + std::to_string(start) + ":" + std::string(word.begin(), word.end()),
          start,
          start + static_cast<std::int64_t>(word.size()),
          word,
          {std::move(guess)},
          "spelling",
          std::nullopt,
          std::nullopt,
          "spellchecker"};
}

// An engine without an observer, holding `field` with its text and issues; checking stays off until
// the caller turns it on.
inline std::shared_ptr<NorvLiveCheck> engineHolding(BenchDesktop& d, AXElement field, const std::u16string& text,
                                                    std::vector<NorvLiveIssue> issues,
                                                    std::function<std::shared_ptr<LiveOverlay>()> makeOverlay = {}) {
  NorvLiveCheckDeps deps;
  deps.loop = &d.loop;
  deps.platform = d.platform;
  if (makeOverlay) deps.makeOverlay = std::move(makeOverlay);
  auto engine = NorvLiveCheck::create(deps, {});
  engine->held.field = std::move(field);
  engine->held.text = text;
  engine->held.issues = std::move(issues);
  return engine;
}

// The overlay on one 1440x900 screen with `windows` windows: the editor (pid 501) under the text, the
// others (pid 600 + i) beside and partly over it, so that hits walk past several windows.
struct OverlayDesk : BenchDesktop {
  explicit OverlayDesk(int windows) {
    NorvLiveOverlay::resetForTesting();
    desktop->screens.push_back({{0, 0, 1440, 900}, "", std::nullopt});
    auto& editor = desktop->addApp(501, "com.example.TextEdit", "TextEdit");
    desktop->addWindow(editor, "Notes", {0, 0, 1440, 900});
    for (int i = 1; i < windows; ++i) {
      auto& other = desktop->addApp(600 + i, "com.example.App" + std::to_string(i), "App " + std::to_string(i));
      desktop->addWindow(other, "W", {static_cast<double>(40 * i % 1200), static_cast<double>(30 * i % 800), 120, 60});
    }
    desktop->bringToFront(501);
    overlay = NorvLiveOverlay::create(loop, desktop->ui());
  }
  // The centres of the shown bands in screen points (bottom-left), where the visibility pass asks
  // the window server what is on top.
  std::vector<Point> bandCentres() const {
    std::vector<Point> centres;
    for (auto& line : overlay->lines())
      centres.push_back({line.rect.x + line.rect.width / 2, 900 - (line.rect.y + line.rect.height / 2)});
    return centres;
  }

  std::shared_ptr<NorvLiveOverlay> overlay;
};

}  // namespace norv::bench
