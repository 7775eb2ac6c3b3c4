#pragma once
// An overlay that records what the live check hands it, for tests; it draws nothing.
#include <cstdint>
#include <vector>

#include "overlay/live_overlay.h"

namespace norv::testing {

class RecordingOverlay final : public LiveOverlay {
 public:
  struct Shown {
    std::vector<NorvLiveOverlayItem> items;
    Rect screenFrame;
    std::int32_t targetPID = 0;
  };
  std::vector<Shown> shows;
  int clears = 0;
  int discards = 0;
  bool onScreen = false;  // the marks panel is up: after a show, until a clear or discard
  Rect screen{0, 0, 1440, 900};

  // The items of the last show while the panel is up, else none.
  std::vector<NorvLiveOverlayItem> visibleItems() const {
    return onScreen && !shows.empty() ? shows.back().items : std::vector<NorvLiveOverlayItem>{};
  }

  void show(const std::vector<NorvLiveOverlayItem>& items, Rect frame, std::int32_t targetPID) override {
    shows.push_back({items, frame, targetPID});
    onScreen = true;
  }
  void clear() override {
    ++clears;
    onScreen = false;
  }
  void discardWindow() override {
    ++discards;
    onScreen = false;
  }
  void showAssist(const NorvAssistState&, const std::string&) override {}
  Rect screenFrame(Rect) override { return screen; }
  bool windowOnScreen() override { return onScreen; }
  bool marksOnScreen() override { return onScreen; }
  int coveredMarks() override { return 0; }
  bool targetWindowMoved() override { return false; }
  std::optional<std::string> coverDescription() override { return std::nullopt; }
  std::string diagnosticState() override { return "rec"; }
};

}  // namespace norv::testing
