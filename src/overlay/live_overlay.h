#pragma once
// What the live check engine uses of its overlay: the operations and fields it drives, and the
// callbacks through which the overlay answers. Everything runs on the main loop.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "livecheck/records.h"
#include "overlay/overlay_items.h"
#include "platform/geometry.h"

namespace norv {

class LiveOverlay {
 public:
  virtual ~LiveOverlay() = default;

  // Set by the engine, in this order; each holds the engine weakly.
  std::function<void(const std::string& itemId, const std::u16string& replacement)> onApply;
  std::function<void(const std::string& itemId)> onIgnore;
  std::function<void()> onPoll;
  std::function<void(const std::string& itemId, const std::string& actionId)> onAssist;
  std::function<void(std::size_t optionIndex)> onApplyAssist;
  std::function<void()> onCardClosed;
  std::function<void(const std::string& itemId)> onCardOpened;
  std::function<void()> onTurnOff;
  std::function<std::vector<Rect>(const std::string& itemId)> sentenceRects;

  std::vector<NorvLiveCardAction> actions;  // toolbar buttons of cards built afterwards
  std::optional<std::u16string> headsUp;    // one muted line near the card's foot

  // `screenFrame` is bottom-left origin; item rectangles are top-left origin.
  virtual void show(const std::vector<NorvLiveOverlayItem>& items, Rect screenFrame, std::int32_t targetPID) = 0;
  virtual void clear() = 0;
  // clear(), then the marks panel is closed and forgotten so the next show builds a new one.
  virtual void discardWindow() = 0;
  virtual void showAssist(const NorvAssistState& state, const std::string& itemId) = 0;
  // Frame (bottom-left origin) of the screen holding the centre of a top-left-origin rectangle,
  // else of the main screen, else of the first, else zero.
  virtual Rect screenFrame(Rect containing) = 0;
  virtual bool windowOnScreen() = 0;
  virtual bool marksOnScreen() = 0;
  virtual int coveredMarks() = 0;
  virtual bool targetWindowMoved() = 0;
  virtual std::optional<std::string> coverDescription() = 0;
  virtual std::string diagnosticState() = 0;
};

using LiveOverlayFactory = std::function<std::shared_ptr<LiveOverlay>()>;

}  // namespace norv
