// What the live check follows on the simulated desktop: focus moving between elements and windows,
// window moves, the web content switch of web-engine apps, hung apps, and text committed at once.
#include <cmath>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_op_args.h"

namespace norv {

namespace {

using simop::bad;
using simop::failure;
using simop::member;
using simop::number;

std::string text(const Json& cmd, const char* key) {
  auto m = member(cmd, key);
  if (!m || !m->is_string()) bad(std::string("\"") + key + "\" must be a string");
  return m->get<std::string>();
}

bool flag(const Json& cmd, const char* key) {
  auto m = member(cmd, key);
  if (!m || !m->is_boolean()) bad(std::string("\"") + key + "\" must be true or false");
  return m->get<bool>();
}

std::shared_ptr<SimElement> windowOf(std::shared_ptr<SimElement> e) {
  while (e && e->role != "AXWindow") e = e->parent.lock();
  return e;
}

void shift(SimElement& e, double dx, double dy) {
  e.frame.x += dx;
  e.frame.y += dy;
  for (auto& c : e.children) shift(*c, dx, dy);
}

}  // namespace

std::shared_ptr<SimElement> SimDesktop::findRef(std::int32_t pid, const std::string& ref) const {
  auto it = apps_.find(pid);
  if (it == apps_.end() || ref.empty()) return nullptr;
  std::vector<std::shared_ptr<SimElement>> stack{it->second.root};
  while (!stack.empty()) {
    auto e = stack.back();
    stack.pop_back();
    if (e->ref == ref) return e;
    stack.insert(stack.end(), e->children.begin(), e->children.end());
  }
  return nullptr;
}

void SimDesktop::focusElement(SimApp& app, const std::shared_ptr<SimElement>& element) {
  auto window = windowOf(element);
  if (window && window->attributes["AXFocused"].number().value_or(0) == 0) {
    for (auto& w : app.windows()) w->attributes["AXFocused"] = false;
    window->attributes["AXFocused"] = true;
    notify(*app.root, "AXFocusedWindowChanged");
  }
  setFocus(app, element);
}

void SimDesktop::moveWindow(SimElement& window, Rect frame) {
  bool moved = frame.x != window.frame.x || frame.y != window.frame.y;
  bool resized = frame.width != window.frame.width || frame.height != window.frame.height;
  shift(window, frame.x - window.frame.x, frame.y - window.frame.y);
  window.frame.width = frame.width;
  window.frame.height = frame.height;
  if (moved) notify(window, "AXWindowMoved");
  if (resized) notify(window, "AXWindowResized");
}

void SimDesktop::setWebAccessibility(SimApp& app, bool on) {
  if (!app.webSwitch.empty()) app.root->attributes[app.webSwitch] = on;
}

bool SimDesktop::webContentHidden(const SimElement& element) {
  SimApp* a = app(element.pid);
  if (!a || a->webSwitch.empty()) return false;
  auto it = a->root->attributes.find(a->webSwitch);
  if (it != a->root->attributes.end() && it->second.number().value_or(0) != 0) return false;
  for (const SimElement* e = &element; e;) {
    if (e->role == "AXWebArea") return true;
    auto p = e->parent.lock();
    e = p.get();
  }
  return false;
}

bool SimDesktop::userInsert(std::int32_t pid, const std::u16string& text) {
  SimApp* a = app(pid);
  auto e = a ? a->focusedText() : nullptr;
  if (!e) return false;
  replaceSelection(*e, text);
  return true;
}

std::shared_ptr<SimElement> SimDesktop::addExtensionMarker(SimApp& app, const std::shared_ptr<SimElement>& parent) {
  auto marker = newElement(app, "AXGroup", parent);
  marker->attributes["AXDescription"] = std::u16string(u"norv-integration");
  return marker;
}

bool SimDesktop::liveControlOp(const std::string& op, const Json& cmd, Json& answer) {
  static const std::set<std::string> ops{"focus", "insert", "moveWindow", "webAccessibility", "hang", "webLock"};
  if (!ops.count(op)) return false;
  auto pid = static_cast<std::int32_t>(number(cmd, "pid", 0, 2147483647.0, frontPID_));
  SimApp* a = app(pid);
  if (!a) {
    answer = failure("no application with pid " + std::to_string(pid));
    return true;
  }
  answer = Json{{"ok", true}};
  if (op == "focus") {
    std::string ref = text(cmd, "ref");
    auto e = findRef(pid, ref);
    if (!e) answer = failure("no element with ref \"" + ref + "\" in application " + std::to_string(pid));
    else focusElement(*a, e);
  } else if (op == "insert") {
    auto e = a->focusedText();
    if (!e) {
      answer = failure("no focused text element in application " + std::to_string(pid));
    } else if (member(cmd, "location")) {
      // Text that arrives elsewhere than at the selection: the selection keeps its text.
      insertAt(*e, static_cast<std::int64_t>(number(cmd, "location", 0, 2147483647.0, std::nullopt)),
               toUtf16(text(cmd, "text")));
    } else {
      userInsert(pid, toUtf16(text(cmd, "text")));
    }
  } else if (op == "moveWindow") {
    std::shared_ptr<SimElement> w;
    if (member(cmd, "window")) {
      // By window number, as the window server lists it: any application's window.
      const auto n = static_cast<std::int64_t>(number(cmd, "window", 1, 4294967295.0, std::nullopt));
      for (auto p : appPIDs())
        for (auto& candidate : app(p)->windows())
          if (candidate->windowNumber == n) w = candidate;
      if (!w) {
        answer = failure("no window " + std::to_string(n));
        return true;
      }
    } else if (member(cmd, "ref")) w = findRef(pid, text(cmd, "ref"));
    else if (auto windows = a->windows(); !windows.empty()) w = windows.front();
    if (!w || w->role != "AXWindow") {
      answer = failure("no such window in application " + std::to_string(pid));
      return true;
    }
    Rect f{number(cmd, "x", -simop::kCoord, simop::kCoord, w->frame.x), number(cmd, "y", -simop::kCoord, simop::kCoord, w->frame.y),
           number(cmd, "width", 0, simop::kCoord, w->frame.width), number(cmd, "height", 0, simop::kCoord, w->frame.height)};
    moveWindow(*w, f);
  } else if (op == "webAccessibility") {
    if (a->webSwitch.empty()) answer = failure("application " + std::to_string(pid) + " has no web switch");
    else setWebAccessibility(*a, flag(cmd, "on"));
  } else if (op == "hang") {
    a->latency = number(cmd, "seconds", 0, 3600, std::nullopt);
  } else if (op == "webLock") {
    auto e = member(cmd, "ref") ? findRef(pid, text(cmd, "ref")) : a->focusedText();
    const std::u16string node = toUtf16(text(cmd, "text"));
    const bool locked = flag(cmd, "locked");
    if (!e || !e->web) {
      answer = failure("no web text element in application " + std::to_string(pid));
    } else if (auto changed = setWebTextLocked(*e, node, locked)) {
      answer["leaves"] = *changed;
    } else {
      answer = failure("\"text\" must be a text node of its own: one of the element's webText.locked or webText.spans");
    }
  }
  return true;
}

}  // namespace norv
