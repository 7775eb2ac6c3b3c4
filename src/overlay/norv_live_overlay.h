#pragma once
#include <atomic>

namespace norv {

// The on-screen side of the live check. The main loop reads `pumpsEvents` at every step: once the
// overlay has shown marks, a step waits for and dispatches application events.
class NorvLiveOverlay {
 public:
  static bool pumpsEvents() { return pumpsEvents_.load(); }
  // Makes the process an application that dispatches events; acts only the first time.
  static void prepareApp() { pumpsEvents_.store(true); }
  static void resetForTesting() { pumpsEvents_.store(false); }

 private:
  static inline std::atomic<bool> pumpsEvents_{false};
};

}  // namespace norv
