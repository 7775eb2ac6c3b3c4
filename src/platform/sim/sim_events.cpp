// The session tap, posted key events, and the user's mouse and keyboard.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"

namespace norv {

namespace {
constexpr double kDoubleClickInterval = 0.5;
constexpr double kDoubleClickDistance = 4;
constexpr double kDragStep = 1.0 / 60;
constexpr double kKeyInterval = 0.05;
constexpr double kClickInterval = 0.1;
}  // namespace

TapVerdict SimTap::call(InputEvent& event) {
  ++callbacks;
  if (!callback_) return TapVerdict::Pass;
  return callback_(event);
}

// ---- EventServices ----

std::shared_ptr<EventTap> SimEvents::createSessionTap(std::uint64_t eventMask, bool listenOnly, TapCallback callback) {
  if (!d_.tapCreatable) return nullptr;
  auto tap = std::make_shared<SimTap>(d_.weak(), eventMask, listenOnly, std::move(callback));
  d_.tap_ = tap;
  return tap;
}

bool SimEvents::postKeyEvent(std::uint16_t keyCode, bool keyDown, std::uint64_t flags) {
  SimInput in;
  in.event.type = keyDown ? EventType::KeyDown : EventType::KeyUp;
  in.event.keyCode = keyCode;
  in.event.flags = flags;
  in.event.location = d_.pointer_;
  d_.dispatch(std::move(in));
  return true;
}

double SimEvents::secondsSinceLastEvent(std::uint32_t type) {
  auto it = d_.lastEventAt_.find(type);
  // Never seen: as long ago as the system has been up.
  if (it == d_.lastEventAt_.end()) return nsToSeconds(d_.loop_.nowNs());
  return nsToSeconds(d_.loop_.nowNs() - it->second);
}

// ---- Delivery ----

void SimDesktop::stamp(std::uint32_t type) { lastEventAt_[type] = loop_.nowNs(); }

void SimDesktop::dispatch(SimInput input) {
  input.event.targetPID = frontPID_;
  stamp(input.event.type);
  auto tap = tap_.lock();
  if (!tap || !tap->isEnabled() || !tap->added() || !tap->wants(input.event.type)) {
    deliverToApp(input);
    return;
  }
  if (tap->listenOnly()) {
    // The system does not wait for a listen-only tap: the app has the event now, the observer later.
    deliverToApp(input);
    loop_.post([self = weak(), weakTap = std::weak_ptr<SimTap>(tap), event = input.event]() mutable {
      auto d = self.lock();
      auto t = weakTap.lock();
      if (d && t && !t->invalid()) t->call(event);
    });
    return;
  }
  // An active tap holds the event until its callback decided, on the observer's next loop step.
  loop_.post([self = weak(), weakTap = std::weak_ptr<SimTap>(tap), input]() mutable {
    auto d = self.lock();
    if (!d) return;
    auto t = weakTap.lock();
    if (t && !t->invalid()) {
      InputEvent event = input.event;
      if (t->call(event) == TapVerdict::Drop) return;
      input.event = event;
    }
    d->deliverToApp(input);
  });
}

void SimDesktop::deliverToApp(const SimInput& input) {
  if (ui_ && ui_->routeMouse(input.event)) return;  // one of our panels took it
  SimApp* a = app(input.event.targetPID);
  if (!a) return;
  deliveries.push_back({a->pid, input.event});
  if (input.event.type == EventType::KeyDown) appKeyDown(*a, input);
  if (input.event.type == EventType::LeftMouseUp) appMouseUp(*a, input);
}

void SimDesktop::appKeyDown(SimApp& app, const SimInput& input) {
  auto code = static_cast<std::uint16_t>(input.event.keyCode);
  std::uint64_t flags = input.event.flags;
  if (code == 51) {
    appDelete(app.pid);
    return;
  }
  // Apps read the key through the current layout; with none they fall back to US.
  auto layout = keyboards.current ? keyboards.current : SimKeyLayout::named("us");
  if (flags & EventFlags::Command) {
    std::u16string key = layout->output(code, flags);
    if (key.empty()) return;
    if (runMenuEquivalent(app, key)) return;
    std::string k = toLowerUnicode(toUtf8(key));
    if (k == "c") appCopy(app.pid);
    else if (k == "v") appPaste(app.pid);
    return;
  }
  if (flags & EventFlags::Control) return;
  std::u16string text = !input.typed.empty() ? input.typed : layout->output(code, flags);
  if (text == u"\r") text = u"\n";
  if (text.empty() || text == u"\x1b" || text == u"\b") return;
  appInsert(app.pid, text);
}

void SimDesktop::appMouseUp(SimApp& app, const SimInput& input) {
  if (!input.selects) return;
  if (auto e = app.focusedText()) setSelection(*e, *input.selects);
}

std::int64_t SimDesktop::clickStateFor(Point at) {
  TimeNs now = loop_.nowNs();
  bool near = std::abs(at.x - lastClickPoint_.x) <= kDoubleClickDistance &&
              std::abs(at.y - lastClickPoint_.y) <= kDoubleClickDistance;
  if (now - lastClickAt_ <= durationToNs(kDoubleClickInterval) && near) ++clickCount_;
  else clickCount_ = 1;
  lastClickAt_ = now;
  lastClickPoint_ = at;
  return clickCount_;
}

// ---- The user ----

void SimDesktop::userMove(Point to) {
  pointer_ = to;
  SimInput in;
  in.event.type = buttonDown_ ? EventType::LeftMouseDragged : EventType::MouseMoved;
  in.event.location = to;
  in.event.flags = heldFlags_;
  in.event.clickState = buttonDown_ ? clickCount_ : 0;
  dispatch(std::move(in));
}

void SimDesktop::userPress(std::uint64_t flags) {
  if (flags != heldFlags_) userFlags(flags);
  buttonDown_ = true;
  SimInput in;
  in.event.type = EventType::LeftMouseDown;
  in.event.location = pointer_;
  in.event.flags = heldFlags_;
  in.event.clickState = clickStateFor(pointer_);
  dispatch(std::move(in));
}

void SimDesktop::userRelease(std::uint64_t flags, std::optional<AXRange> selects) {
  if (flags != heldFlags_) userFlags(flags);
  buttonDown_ = false;
  SimInput in;
  in.event.type = EventType::LeftMouseUp;
  in.event.location = pointer_;
  in.event.flags = heldFlags_;
  in.event.clickState = clickCount_;
  in.selects = selects;
  dispatch(std::move(in));
}

void SimDesktop::userFlags(std::uint64_t flags) {
  heldFlags_ = flags;
  SimInput in;
  in.event.type = EventType::FlagsChanged;
  in.event.location = pointer_;
  in.event.flags = flags;
  dispatch(std::move(in));
}

void SimDesktop::userDrag(Point from, Point to, double duration, std::uint64_t heldFlags, std::uint64_t releaseFlags,
                          std::optional<AXRange> selects) {
  if (!(duration >= 0) || !std::isfinite(duration)) duration = 0;
  if (pointer_ != from) userMove(from);
  userPress(heldFlags);
  int steps = std::max(1, static_cast<int>(std::lround(duration / kDragStep)));
  steps = std::min(steps, 100000);
  for (int i = 1; i <= steps; ++i) {
    double f = static_cast<double>(i) / steps;
    Point p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
    at(duration * f, [this, p] { userMove(p); });
  }
  at(duration, [this, heldFlags, releaseFlags, selects] {
    userRelease(heldFlags | releaseFlags, selects);
    if (heldFlags_ != 0) userFlags(0);
  });
}

void SimDesktop::userClick(Point where, int count, std::uint64_t flags, std::optional<AXRange> selects) {
  count = std::clamp(count, 1, 10);
  if (pointer_ != where) userMove(where);
  for (int i = 0; i < count; ++i) {
    bool last = i == count - 1;
    at(i * kClickInterval, [this, flags, last, selects] {
      userPress(flags);
      userRelease(flags, last ? selects : std::nullopt);
      if (last && heldFlags_ != 0) userFlags(0);
    });
  }
}

void SimDesktop::userKey(std::uint16_t keyCode, std::uint64_t flags) {
  for (bool down : {true, false}) {
    SimInput in;
    in.event.type = down ? EventType::KeyDown : EventType::KeyUp;
    in.event.keyCode = keyCode;
    in.event.flags = flags;
    in.event.location = pointer_;
    dispatch(std::move(in));
  }
}

double SimDesktop::keyHoldDuration(int repeats) {
  repeats = std::clamp(repeats, 0, 1000);
  if (repeats == 0) return 0;
  return kKeyRepeatDelay + (repeats - 1) * kKeyRepeatInterval + kKeyRepeatInterval / 2;
}

void SimDesktop::userHoldKey(std::uint16_t keyCode, std::uint64_t flags, int repeats) {
  repeats = std::clamp(repeats, 0, 1000);
  if (repeats == 0) {
    userKey(keyCode, flags);
    return;
  }
  auto key = [this, keyCode, flags](std::uint32_t type, bool autorepeat) {
    SimInput in;
    in.event.type = type;
    in.event.keyCode = keyCode;
    in.event.flags = flags;
    in.event.autorepeat = autorepeat;
    in.event.location = pointer_;
    dispatch(std::move(in));
  };
  key(EventType::KeyDown, false);
  for (int i = 0; i < repeats; ++i)
    at(kKeyRepeatDelay + i * kKeyRepeatInterval, [key] { key(EventType::KeyDown, true); });
  at(keyHoldDuration(repeats), [key] { key(EventType::KeyUp, false); });
}

void SimDesktop::buttonClick(Point where, std::uint64_t flags, std::uint32_t downType, std::uint32_t upType) {
  if (pointer_ != where) userMove(where);
  for (std::uint32_t type : {downType, upType}) {
    SimInput in;
    in.event.type = type;
    in.event.location = pointer_;
    in.event.flags = flags;
    in.event.clickState = 1;
    dispatch(std::move(in));
  }
}

void SimDesktop::userRightClick(Point at, std::uint64_t flags) {
  buttonClick(at, flags, EventType::RightMouseDown, EventType::RightMouseUp);
}

void SimDesktop::userOtherClick(Point at, std::uint64_t flags) {
  buttonClick(at, flags, EventType::OtherMouseDown, EventType::OtherMouseUp);
}

void SimDesktop::userType(const std::u16string& text) {
  std::size_t i = 0, n = 0;
  while (i < text.size()) {
    std::size_t len = ((text[i] & 0xFC00) == 0xD800 && i + 1 < text.size()) ? 2 : 1;
    std::u16string unit = text.substr(i, len);
    i += len;
    at(static_cast<double>(n++) * kKeyInterval, [this, unit] {
      auto layout = keyboards.current ? keyboards.current : SimKeyLayout::named("us");
      auto key = layout->keyFor(unit[0]);
      std::uint64_t flags = key && key->second ? EventFlags::Shift : 0;
      for (bool down : {true, false}) {
        SimInput in;
        in.event.type = down ? EventType::KeyDown : EventType::KeyUp;
        in.event.keyCode = key ? key->first : 0;
        in.event.flags = flags;
        in.event.location = pointer_;
        if (down) in.typed = unit == u"\r" ? u"\n" : unit;
        dispatch(std::move(in));
      }
    });
  }
}

void SimDesktop::userScroll() {
  SimInput in;
  in.event.type = EventType::ScrollWheel;
  in.event.location = pointer_;
  dispatch(std::move(in));
}

bool SimDesktop::userSelect(std::int32_t pid, AXRange range) {
  SimApp* a = app(pid);
  if (!a) return false;
  auto e = a->focusedText();
  if (!e) return false;
  setSelection(*e, range);
  return true;
}

void SimDesktop::userCopy(const std::string& text) {
  pasteboard.replaceWith({{PasteboardType::PlainText, text}});
}

void SimDesktop::injectTapDisable(std::uint32_t type) {
  auto tap = tap_.lock();
  if (!tap || tap->invalid()) return;
  tap->setEnabled(false);
  if (!tap->added()) return;
  loop_.post([weakTap = std::weak_ptr<SimTap>(tap), type, where = pointer_] {
    auto t = weakTap.lock();
    if (!t || t->invalid()) return;
    InputEvent event;
    event.type = type;
    event.location = where;
    t->call(event);
  });
}

}  // namespace norv
