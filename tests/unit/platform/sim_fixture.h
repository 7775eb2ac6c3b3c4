#pragma once
// A demo desktop in virtual time.
#include <gtest/gtest.h>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv::testing {

class SimFixture : public ::testing::Test {
 protected:
  SimFixture() : loop(clock, true), desktop(SimDesktop::demo(loop)), p(desktop->platform()) {}

  SimApp& editor() { return *desktop->app(501); }
  SimElement& notes() { return *editor().focusedText(); }
  std::string notesText() { return toUtf8(notes().text); }
  // A tap over every event type this desktop makes, recording what its callback saw.
  std::shared_ptr<EventTap> makeTap(bool listenOnly, std::function<TapVerdict(InputEvent&)> verdict = nullptr) {
    auto tap = p.events->createSessionTap(~0ull, listenOnly, [this, verdict](InputEvent& e) {
      seen.push_back(e);
      return verdict ? verdict(e) : TapVerdict::Pass;
    });
    tap->addToMainLoop();
    return tap;
  }
  std::vector<std::uint32_t> deliveredTypes(std::int32_t pid = 501) {
    std::vector<std::uint32_t> out;
    for (auto& d : desktop->deliveries)
      if (d.pid == pid) out.push_back(d.event.type);
    return out;
  }

  VirtualClock clock;
  EventLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  Platform p;
  std::vector<InputEvent> seen;
};

}  // namespace norv::testing
