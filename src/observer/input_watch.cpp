// The input-activity watch: polls the session's last-event clock until the user does something.
#include <limits>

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
  double age = elapsedSince(inputWatch.startedAt);
  const char* seen = nullptr;
  for (const auto& kind : kWatchedInputKinds) {
    double since = std::numeric_limits<double>::infinity();
    for (int i = 0; i < kind.count; ++i) since = std::min(since, platform_.events->secondsSinceLastEvent(kind.types[i]));
    // Only events newer than the watch's start count.
    if (since < age) {
      seen = kind.name;
      break;
    }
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

}  // namespace norv
