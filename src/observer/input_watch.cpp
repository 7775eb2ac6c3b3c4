// The input-activity watch: polls the session's last-event clock until the user does something;
// the key events we post ourselves are told apart by when we posted them.
#include <algorithm>

#include "observer/command_values.h"
#include "observer/norv_observer.h"

namespace norv {

namespace {

struct WatchedKind {
  const char* name;
  std::uint32_t types[3];
  int count;
};
// In this order: a key wins over a button, a button over a scroll.
constexpr WatchedKind kWatchedInputKinds[] = {
    {"key", {EventType::KeyDown}, 1},
    {"mouseDown", {EventType::LeftMouseDown, EventType::RightMouseDown, EventType::OtherMouseDown}, 3},
    {"scroll", {EventType::ScrollWheel}, 1},
};

}  // namespace

void NorvObserver::handleWatchInputCommand(const Json& command) {
  if (inputWatch.timer) {
    inputWatch.timer->invalidate();
    inputWatch.timer.reset();
  }
  if (!command.is_object() || !cmd::flag(command, "enabled")) return;
  inputWatch.startedAt = loop_.now();
  std::weak_ptr<NorvObserver> weak = weak_from_this();
  inputWatch.timer = loop_.scheduleTimer(inputWatchInterval, true, [weak] {
    if (auto self = weak.lock()) self->pollInputActivity();
  });
}

void NorvObserver::pollInputActivity() {
  const char* seen = nullptr;
  for (const auto& kind : kWatchedInputKinds) {
    for (int i = 0; i < kind.count && !seen; ++i) {
      std::uint32_t type = kind.types[i];
      // Only events newer than the watch's start count, and newer than our own last post of the
      // type: an event no newer than that is ours (the user's before it met the poll before the post).
      double after = inputWatch.startedAt;
      auto own = inputWatch.ownEventAt.find(type);
      if (own != inputWatch.ownEventAt.end()) after = std::max(after, own->second);
      if (platform_.events->secondsSinceLastEvent(type) < elapsedSince(after)) seen = kind.name;
    }
    if (seen) break;
  }
  if (!seen) return;
  if (inputWatch.timer) {
    inputWatch.timer->invalidate();
    inputWatch.timer.reset();
  }
  Point p = legacyMouseTopLeftPoint();
  emitProtocolPayload(Json{{"inputActivity", Json{{"kind", seen}, {"position", Json{{"x", p.x}, {"y", p.y}}}}}},
                      "input-activity");
}

bool NorvObserver::postOwnKeyEvent(std::uint16_t keyCode, bool keyDown, std::uint64_t flags) {
  // The user's input since the last poll is seen now: after the post it would pass for ours.
  if (inputWatch.timer) pollInputActivity();
  if (!platform_.events->postKeyEvent(keyCode, keyDown, flags)) return false;
  // Read after the post, so the event's own time is never later than the one recorded.
  inputWatch.ownEventAt[keyDown ? EventType::KeyDown : EventType::KeyUp] = loop_.now();
  return true;
}

}  // namespace norv
