#pragma once
// An observer on the demo desktop with its debug log on, and helpers to drive the session tap and
// read what the input monitor did.
#include <string>
#include <vector>

#include "support/observer_harness.h"

namespace norv::testing {

class InputScenario {
 public:
  explicit InputScenario(Env env = {}) : h(withDebug(std::move(env))) {}

  void start() { h.start(); }
  SimDesktop& desktop() { return *h.desktop; }
  NorvObserver& observer() { return *h.observer; }
  // Main loop for `seconds` of virtual time: both the desktop's schedule and the observer's work.
  void run(double seconds) { h.loop.runFor(seconds); }

  // Hands one event to the tap callback now, as the system does; the event may come back changed.
  TapVerdict deliver(InputEvent& event) { return h.desktop->tap()->call(event); }
  TapVerdict deliver(std::uint32_t type, Point at, std::uint64_t flags = 0, std::int64_t clickState = 0) {
    InputEvent e;
    e.type = type;
    e.location = at;
    e.flags = flags;
    e.clickState = clickState;
    e.targetPID = h.desktop->frontPID();
    return deliver(e);
  }

  // Debug lines (text after the prefix) that contain `needle`.
  std::vector<std::string> debug(const std::string& needle) const {
    std::vector<std::string> found;
    for (const auto& line : h.errLines()) {
      if (line.rfind("[NorvObserver ", 0) != 0) continue;
      auto text = line.substr(line.find("] ") + 2);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.find(needle) != std::string::npos) found.push_back(text);
    }
    return found;
  }
  // "trigger=<t> emit=<0|1>" of every retrieval started.
  std::vector<std::string> retrievals() const {
    auto lines = debug("retrieval start ");
    for (auto& l : lines) l = l.substr(std::string("retrieval start ").size());
    return lines;
  }
  // Clears asked for by the movement check (the debug line now, the clear payload once it exists).
  int movementClears() const {
    int n = static_cast<int>(debug("clear requested reason=movement confidence=high").size());
    for (const auto& j : h.outJson()) n += j.value("clearReason", "") == "movement" ? 1 : 0;
    return n;
  }
  std::vector<Json> dragEvents() const {
    std::vector<Json> found;
    for (const auto& j : h.outJson())
      if (j.contains("dragEvent")) found.push_back(j);
    return found;
  }
  std::vector<Json> reports(const std::string& code) const {
    std::vector<Json> found;
    for (const auto& r : h.errorReports())
      if (r.value("code", "") == code) found.push_back(r);
    return found;
  }

  ObserverHarness h;

 private:
  static Env withDebug(Env env) {
    env.emplace("NORV_OBSERVER_DEBUG", "1");
    return env;
  }
};

constexpr std::uint64_t kOption = EventFlags::Option;
constexpr std::uint64_t kCommand = EventFlags::Command;
constexpr std::uint64_t kShift = EventFlags::Shift;
constexpr std::uint64_t kControl = EventFlags::Control;

}  // namespace norv::testing
