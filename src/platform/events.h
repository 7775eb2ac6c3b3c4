#pragma once
// Global input: the session event tap, synthesized key events and the combined session state.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/geometry.h"

namespace norv {

// Event type numbers as the input system numbers them.
namespace EventType {
constexpr std::uint32_t Null = 0;
constexpr std::uint32_t LeftMouseDown = 1;
constexpr std::uint32_t LeftMouseUp = 2;
constexpr std::uint32_t RightMouseDown = 3;
constexpr std::uint32_t RightMouseUp = 4;
constexpr std::uint32_t MouseMoved = 5;
constexpr std::uint32_t LeftMouseDragged = 6;
constexpr std::uint32_t RightMouseDragged = 7;
constexpr std::uint32_t KeyDown = 10;
constexpr std::uint32_t KeyUp = 11;
constexpr std::uint32_t FlagsChanged = 12;
constexpr std::uint32_t ScrollWheel = 22;
constexpr std::uint32_t OtherMouseDown = 25;
constexpr std::uint32_t OtherMouseUp = 26;
constexpr std::uint32_t OtherMouseDragged = 27;
constexpr std::uint32_t TapDisabledByTimeout = 0xFFFFFFFEu;
constexpr std::uint32_t TapDisabledByUserInput = 0xFFFFFFFFu;
}  // namespace EventType

constexpr std::uint64_t eventMaskBit(std::uint32_t type) { return type < 64 ? (1ull << type) : 0; }

// Modifier flag bits of an event.
namespace EventFlags {
constexpr std::uint64_t Shift = 0x20000;
constexpr std::uint64_t Control = 0x40000;
constexpr std::uint64_t Option = 0x80000;
constexpr std::uint64_t Command = 0x100000;
}  // namespace EventFlags

struct InputEvent {
  std::uint32_t type = EventType::Null;
  Point location;  // global, top-left origin of the primary screen
  std::uint64_t flags = 0;
  std::int64_t clickState = 0;
  bool autorepeat = false;
  std::int64_t keyCode = 0;
  std::int32_t targetPID = 0;  // <= 0: none
};

// What the tap callback returns. Only an active tap may drop an event or pass a modified one.
enum class TapVerdict { Pass, Drop };

class EventTap {
 public:
  virtual ~EventTap() = default;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
  // Adds the tap's source to the main loop (events reach the callback only while added and enabled).
  virtual void addToMainLoop() = 0;
  virtual void removeFromMainLoop() = 0;
  // Ends the tap for good.
  virtual void invalidate() = 0;
};

class EventServices {
 public:
  virtual ~EventServices() = default;
  // The session tap at the head of the taps. The callback runs on the main loop; it may change
  // `event` (an active tap passes the change on). Returns null when the tap cannot be made.
  using TapCallback = std::function<TapVerdict(InputEvent& event)>;
  virtual std::shared_ptr<EventTap> createSessionTap(std::uint64_t eventMask, bool listenOnly,
                                                      TapCallback callback) = 0;
  // Posts one synthesized key event from a source with the HID system state at the HID tap location.
  // False when the event could not be made.
  virtual bool postKeyEvent(std::uint16_t keyCode, bool keyDown, std::uint64_t flags) = 0;
  // Seconds since the last event of `type` in the combined session state.
  virtual double secondsSinceLastEvent(std::uint32_t type) = 0;
};

}  // namespace norv
