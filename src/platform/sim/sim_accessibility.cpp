// Accessibility over the simulated element trees.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_text_layout.h"

namespace norv {

namespace {

constexpr std::uint64_t kSystemWideID = 1;
constexpr std::uint64_t kMissingAppBase = 1ull << 40;

class SimElementHandle final : public AXElementImpl {
 public:
  enum class Kind { SystemWide, Node, MissingApp };
  SimElementHandle(Kind kind, std::uint64_t id, std::int32_t pid, std::weak_ptr<SimElement> node)
      : kind(kind), id(id), pid(pid), node(std::move(node)) {}
  std::uint64_t identity() const override { return id; }
  Kind kind;
  std::uint64_t id;
  std::int32_t pid;
  std::weak_ptr<SimElement> node;
};

const SimElementHandle* asSim(const AXElement& e) { return dynamic_cast<const SimElementHandle*>(e.get()); }

AXRange clamp(AXRange r, std::size_t size) {
  auto n = static_cast<std::int64_t>(size);
  r.location = std::clamp<std::int64_t>(r.location, 0, n);
  r.length = std::clamp<std::int64_t>(r.length, 0, n - r.location);
  return r;
}

bool inBounds(AXRange r, std::size_t size) {
  auto n = static_cast<std::int64_t>(size);
  return r.location >= 0 && r.length >= 0 && r.location <= n && r.length <= n - r.location;
}

}  // namespace

// ---- Observers ----

class SimAXObserver final : public AXObserver {
 public:
  SimAXObserver(std::int32_t pid, AXObserverCallback callback) : pid(pid), callback(std::move(callback)) {}
  AXError addNotification(const AXElement& element, const std::string& name) override {
    auto h = asSim(element);
    if (!h || h->kind != SimElementHandle::Kind::Node || h->pid != pid) return AXErr::IllegalArgument;
    if (h->node.expired()) return AXErr::InvalidUIElement;
    return registrations.insert({h->id, name}).second ? AXErr::Success : AXErr::NotificationAlreadyRegistered;
  }
  AXError removeNotification(const AXElement& element, const std::string& name) override {
    auto h = asSim(element);
    if (!h) return AXErr::IllegalArgument;
    return registrations.erase({h->id, name}) ? AXErr::Success : AXErr::NotificationNotRegistered;
  }
  void addToMainLoop() override { added = true; }
  void removeFromMainLoop() override { added = false; }

  std::int32_t pid;
  AXObserverCallback callback;
  std::set<std::pair<std::uint64_t, std::string>> registrations;
  bool added = false;
};

std::shared_ptr<SimElement> SimDesktop::findElement(std::uint64_t id) const {
  for (auto& [pid, app] : apps_) {
    std::vector<std::shared_ptr<SimElement>> stack{app.root};
    while (!stack.empty()) {
      auto e = stack.back();
      stack.pop_back();
      if (e->id == id) return e;
      stack.insert(stack.end(), e->children.begin(), e->children.end());
    }
  }
  return nullptr;
}

AXElement SimDesktop::handle(const std::shared_ptr<SimElement>& e) {
  if (!e) return nullptr;
  return std::make_shared<SimElementHandle>(SimElementHandle::Kind::Node, e->id, e->pid, e);
}

// Registered on the element itself or on its application, while the observer's source is added.
void SimDesktop::notify(const SimElement& element, const std::string& notification) {
  SimApp* a = app(element.pid);
  std::uint64_t rootID = a ? a->root->id : 0;
  auto self = findElement(element.id);
  auto h = handle(self);
  if (!h) return;
  std::erase_if(observers_, [](auto& w) { return w.expired(); });
  for (auto& weakObs : observers_) {
    auto obs = weakObs.lock();
    if (!obs || obs->pid != element.pid || !obs->added) continue;
    if (!obs->registrations.count({element.id, notification}) && !obs->registrations.count({rootID, notification}))
      continue;
    loop_.post([weakObs, h, notification] {
      auto o = weakObs.lock();
      if (o && o->added && o->callback) o->callback(h, notification);
    });
  }
}

// ---- Accessibility ----

struct SimAccessibility::Target {
  const SimElementHandle* handle = nullptr;
  std::shared_ptr<SimElement> node;  // null for the system-wide element
};

AXError SimAccessibility::enter(const AXElement& element, Target& t) {
  if (!d_.trusted) return AXErr::APIDisabled;
  t.handle = asSim(element);
  if (!t.handle) return AXErr::IllegalArgument;
  if (t.handle->kind == SimElementHandle::Kind::SystemWide) return AXErr::Success;
  if (t.handle->kind == SimElementHandle::Kind::MissingApp) return AXErr::CannotComplete;
  t.node = t.handle->node.lock();
  if (!t.node || !d_.app(t.node->pid)) return AXErr::InvalidUIElement;
  // Web content the app does not show has no live elements.
  if (d_.webContentHidden(*t.node)) return AXErr::InvalidUIElement;
  double timeout = t.node->messagingTimeout.value_or(d_.globalMessagingTimeout);
  double latency = std::max(t.node->latency, d_.app(t.node->pid)->latency);
  if (latency > timeout) {
    d_.loop_.sleep(timeout);
    return AXErr::CannotComplete;
  }
  if (latency > 0) d_.loop_.sleep(latency);
  if (!d_.app(t.node->pid)) return AXErr::InvalidUIElement;
  return AXErr::Success;
}

bool SimAccessibility::isProcessTrusted() { return d_.trusted; }

AXElement SimAccessibility::systemWide() {
  return std::make_shared<SimElementHandle>(SimElementHandle::Kind::SystemWide, kSystemWideID, 0,
                                            std::weak_ptr<SimElement>());
}

AXElement SimAccessibility::application(std::int32_t pid) {
  if (SimApp* a = d_.app(pid)) return d_.handle(a->root);
  return std::make_shared<SimElementHandle>(SimElementHandle::Kind::MissingApp,
                                            kMissingAppBase + static_cast<std::uint32_t>(pid), pid,
                                            std::weak_ptr<SimElement>());
}

AXError SimAccessibility::readSystemWide(const std::string& name, AXValue& out) {
  SimApp* front = d_.app(d_.frontPID_);
  if (name == "AXRole") {
    out = std::u16string(u"AXSystemWide");
    return AXErr::Success;
  }
  if (name == "AXFocusedApplication") {
    if (!front) return AXErr::NoValue;
    out = d_.handle(front->root);
    return AXErr::Success;
  }
  if (name == "AXFocusedUIElement") {
    if (front && front->focusError) return *front->focusError;
    auto f = front ? front->focused.lock() : nullptr;
    if (!f || d_.webContentHidden(*f)) return AXErr::NoValue;
    out = d_.handle(f);
    return AXErr::Success;
  }
  return AXErr::AttributeUnsupported;
}

AXError SimAccessibility::read(SimElement& e, const std::string& name, AXValue& out) {
  if (auto err = e.readErrors.find(name); err != e.readErrors.end()) return err->second;
  if (auto web = d_.webRead(e, name, out)) return *web;
  SimApp* app = d_.app(e.pid);
  auto ok = [&](AXValue v) {
    out = std::move(v);
    return AXErr::Success;
  };
  if (name == "AXRole") return ok(toUtf16(e.role));
  if (name == "AXChildren") {
    AXValueList list;
    for (auto& c : e.children)
      if (!d_.webContentHidden(*c)) list.push_back(d_.handle(c));
    return ok(std::move(list));
  }
  if (name == "AXParent") {
    auto p = e.parent.lock();
    return p ? ok(d_.handle(p)) : AXErr::NoValue;
  }
  if (name == "AXWindow" && e.role != "AXApplication" && e.role != "AXWindow") {
    // Every element inside a window names it.
    for (auto p = e.parent.lock(); p; p = p->parent.lock())
      if (p->role == "AXWindow") return ok(d_.handle(p));
  }
  if (e.isText) {
    AXRange sel = clamp(e.selection, e.text.size());
    if (name == "AXValue") return ok(d_.shownValue(e));
    if (name == "AXSelectedTextRange") return ok(sel);
    if (name == "AXSelectedText") {
      std::u16string selected = e.text.substr(static_cast<std::size_t>(sel.location), static_cast<std::size_t>(sel.length));
      if (app && app->reaction("select").nbsp) std::replace(selected.begin(), selected.end(), u' ', u'\u00A0');
      return ok(std::move(selected));
    }
    if (name == "AXNumberOfCharacters") return ok(static_cast<std::int64_t>(e.text.size()));
    if (name == "AXVisibleCharacterRange") return ok(AXRange{0, static_cast<std::int64_t>(e.text.size())});
    if (name == "AXFocused") return ok(app && app->focused.lock().get() == &e);
  }
  if (e.role == "AXApplication" && app) {
    auto windows = app->windows();
    auto pick = [&](const char* flag) -> std::shared_ptr<SimElement> {
      for (auto& w : windows) {
        auto it = w->attributes.find(flag);
        if (it != w->attributes.end() && it->second.number().value_or(0) != 0) return w;
      }
      return nullptr;
    };
    if (name == "AXFocusedUIElement") {
      if (app->focusError) return *app->focusError;
      auto f = app->focused.lock();
      return f && !d_.webContentHidden(*f) ? ok(d_.handle(f)) : AXErr::NoValue;
    }
    if (name == "AXMenuBar") {
      auto bar = app->menuBar();
      return bar ? ok(d_.handle(bar)) : AXErr::NoValue;
    }
    if (name == "AXMainWindow" || name == "AXFocusedWindow") {
      auto w = pick(name == "AXMainWindow" ? "AXMain" : "AXFocused");
      return w ? ok(d_.handle(w)) : AXErr::NoValue;
    }
    if (name == "AXWindows") {
      AXValueList list;
      for (auto& w : windows) list.push_back(d_.handle(w));
      return ok(std::move(list));
    }
    if (name == "AXFrontmost") return ok(d_.frontPID_ == app->pid);
  }
  if (e.frame.width > 0 || e.frame.height > 0) {
    if (name == "AXPosition") return ok(Point{e.frame.x, e.frame.y});
    if (name == "AXSize") return ok(Size{e.frame.width, e.frame.height});
    if (name == "AXFrame") return ok(e.frame);
  }
  if (auto it = e.attributes.find(name); it != e.attributes.end()) {
    if (it->second.isNone()) return AXErr::NoValue;
    return ok(it->second);
  }
  return e.settable.count(name) ? AXErr::NoValue : AXErr::AttributeUnsupported;
}

std::vector<std::string> SimAccessibility::names(SimElement& e) {
  std::vector<std::string> out{"AXRole", "AXChildren", "AXParent"};
  if (e.isText)
    out.insert(out.end(), {"AXValue", "AXSelectedTextRange", "AXSelectedText", "AXNumberOfCharacters",
                           "AXVisibleCharacterRange", "AXFocused"});
  if (e.role == "AXApplication")
    out.insert(out.end(), {"AXFocusedUIElement", "AXMenuBar", "AXMainWindow", "AXFocusedWindow", "AXWindows",
                           "AXFrontmost"});
  if (e.frame.width > 0 || e.frame.height > 0) out.insert(out.end(), {"AXPosition", "AXSize", "AXFrame"});
  for (auto& [name, v] : e.attributes)
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  return out;
}

AXError SimAccessibility::copyAttribute(const AXElement& element, const std::string& name, AXValue& out) {
  ++d_.axCalls[name];
  Target t;
  if (AXError err = enter(element, t)) return err;
  return t.node ? read(*t.node, name, out) : readSystemWide(name, out);
}

AXError SimAccessibility::copyParameterizedAttribute(const AXElement& element, const std::string& name,
                                                     const AXValue& parameter, AXValue& out) {
  ++d_.axCalls[name];
  Target t;
  if (AXError err = enter(element, t)) return err;
  if (!t.node) return AXErr::ParameterizedAttributeUnsupported;
  SimElement& e = *t.node;
  if (auto err = e.readErrors.find(name); err != e.readErrors.end()) return err->second;
  if (e.parameterizedNames && std::find(e.parameterizedNames->begin(), e.parameterizedNames->end(), name) ==
                                  e.parameterizedNames->end())
    return AXErr::ParameterizedAttributeUnsupported;
  std::shared_ptr<SimElement> parameterNode;
  if (auto el = parameter.get<AXElement>())
    if (auto h = asSim(*el)) parameterNode = h->node.lock();
  if (auto web = d_.webParameterized(e, name, parameter, parameterNode, out)) return *web;
  if (!e.isText) return AXErr::ParameterizedAttributeUnsupported;
  if (name == "AXBoundsForRange") {
    if (e.boundsAnswer == SimBoundsAnswer::Missing) return AXErr::ParameterizedAttributeUnsupported;
    if (e.boundsAnswer == SimBoundsAnswer::Fail) return AXErr::Failure;
  }
  if (name == "AXStringForRange" || name == "AXBoundsForRange") {
    auto r = parameter.get<AXRange>();
    if (!r || !inBounds(*r, e.text.size())) return AXErr::IllegalArgument;
    if (name == "AXStringForRange")
      out = e.text.substr(static_cast<std::size_t>(r->location), static_cast<std::size_t>(r->length));
    else if (e.boundsAnswer == SimBoundsAnswer::Zero)
      out = Rect{};
    else
      out = e.web ? simTextBounds(e, *r, e.web->lines) : simTextBounds(e, *r);
    return AXErr::Success;
  }
  if (name == "AXLineForIndex") {
    auto i = parameter.number();
    if (!i || !std::isfinite(*i) || *i < 0 || *i > static_cast<double>(e.text.size())) return AXErr::IllegalArgument;
    auto end = e.text.begin() + static_cast<std::ptrdiff_t>(*i);
    out = static_cast<std::int64_t>(std::count(e.text.begin(), end, u'\n'));
    return AXErr::Success;
  }
  return AXErr::ParameterizedAttributeUnsupported;
}

AXError SimAccessibility::write(SimElement& e, const std::string& name, const AXValue& value) {
  if (auto err = e.writeErrors.find(name); err != e.writeErrors.end()) return err->second;
  if (!e.settable.count(name)) {
    AXValue ignored;
    return read(e, name, ignored) == AXErr::AttributeUnsupported ? AXErr::AttributeUnsupported
                                                                 : AXErr::IllegalArgument;
  }
  if (auto web = d_.webWrite(e, name, value)) return *web;
  SimApp* app = d_.app(e.pid);
  if (!app) return AXErr::InvalidUIElement;
  std::weak_ptr<SimElement> weakNode = d_.findElement(e.id);
  if (e.isText && name == "AXSelectedTextRange") {
    auto r = value.get<AXRange>();
    if (!r) return AXErr::IllegalArgument;
    const SimReaction& re = app->reaction("select");
    if (re.ignore) return AXErr::Success;
    AXRange range = *r;
    auto apply = [this, weakNode, range, sentAt = d_.now()] {
      if (auto n = weakNode.lock()) d_.applySelection(*n, range, sentAt);
    };
    if (re.latency > 0) d_.at(re.latency, apply);
    else apply();
    return AXErr::Success;
  }
  if (e.isText && name == "AXSelectedText") {
    auto text = value.text();
    if (!text) return AXErr::IllegalArgument;
    const SimReaction& re = app->reaction("setSelectedText");
    if (re.ignore) return AXErr::Success;
    std::u16string inserted = re.taken(*text);
    auto apply = [this, weakNode, inserted] {
      if (auto n = weakNode.lock()) d_.replaceSelection(*n, inserted);
    };
    if (re.latency > 0) d_.at(re.latency, apply);
    else apply();
    return AXErr::Success;
  }
  if (e.isText && name == "AXValue") {
    auto text = value.text();
    if (!text) return AXErr::IllegalArgument;
    d_.setValue(e, *text);
    return AXErr::Success;
  }
  if (name == "AXFocused" && e.role != "AXWindow") {
    auto on = value.number();
    if (!on) return AXErr::IllegalArgument;
    if (*on != 0) d_.setFocus(*app, d_.findElement(e.id));
    return AXErr::Success;
  }
  if (e.role == "AXWindow" && (name == "AXMain" || name == "AXFocused")) {
    auto on = value.number();
    if (!on) return AXErr::IllegalArgument;
    if (*on != 0)
      for (auto& w : app->windows()) w->attributes[name] = false;
    e.attributes[name] = *on != 0;
    return AXErr::Success;
  }
  if (name == "AXPosition" || name == "AXSize") {
    if (auto p = value.get<Point>(); p && name == "AXPosition") e.frame.x = p->x, e.frame.y = p->y;
    else if (auto s = value.get<Size>(); s && name == "AXSize") e.frame.width = s->width, e.frame.height = s->height;
    else return AXErr::IllegalArgument;
    d_.notify(e, name == "AXPosition" ? "AXMoved" : "AXResized");
    return AXErr::Success;
  }
  e.attributes[name] = value;
  return AXErr::Success;
}

AXError SimAccessibility::setAttribute(const AXElement& element, const std::string& name, const AXValue& value) {
  ++d_.axCalls["set:" + name];
  Target t;
  if (AXError err = enter(element, t)) return err;
  if (!t.node) return AXErr::AttributeUnsupported;
  AXError err = write(*t.node, name, value);
  if (err == AXErr::Success) d_.attributeWrites.push_back({t.node->pid, t.node->id, name, value});
  return err;
}

AXError SimAccessibility::isAttributeSettable(const AXElement& element, const std::string& name, bool& out) {
  ++d_.axCalls["settable:" + name];
  Target t;
  if (AXError err = enter(element, t)) return err;
  out = t.node && t.node->settable.count(name) > 0;
  return AXErr::Success;
}

AXError SimAccessibility::copyAttributeNames(const AXElement& element, std::vector<std::string>& out) {
  ++d_.axCalls["attributeNames"];
  Target t;
  if (AXError err = enter(element, t)) return err;
  out = t.node ? names(*t.node) : std::vector<std::string>{"AXRole", "AXFocusedApplication", "AXFocusedUIElement"};
  return AXErr::Success;
}

AXError SimAccessibility::copyParameterizedAttributeNames(const AXElement& element, std::vector<std::string>& out) {
  ++d_.axCalls["parameterizedNames"];
  Target t;
  if (AXError err = enter(element, t)) return err;
  if (!t.node) return AXErr::AttributeUnsupported;
  if (auto err = t.node->readErrors.find("parameterizedNames"); err != t.node->readErrors.end()) return err->second;
  if (t.node->parameterizedNames) out = *t.node->parameterizedNames;
  else if (auto web = d_.webParameterizedNames(*t.node)) out = std::move(*web);
  else if (t.node->isText) out = {"AXStringForRange", "AXBoundsForRange", "AXLineForIndex"};
  else out.clear();
  if (t.node->isText && t.node->boundsAnswer == SimBoundsAnswer::Missing) std::erase(out, "AXBoundsForRange");
  return AXErr::Success;
}

AXError SimAccessibility::performAction(const AXElement& element, const std::string& action) {
  ++d_.axCalls["action:" + action];
  Target t;
  if (AXError err = enter(element, t)) return err;
  if (!t.node) return AXErr::ActionUnsupported;
  SimElement& e = *t.node;
  if (auto err = e.writeErrors.find("action:" + action); err != e.writeErrors.end()) return err->second;
  if (std::find(e.actions.begin(), e.actions.end(), action) == e.actions.end()) return AXErr::ActionUnsupported;
  if (action == "AXPress" && e.role == "AXMenuItem") {
    auto en = e.attributes.find("AXEnabled");
    if (en != e.attributes.end() && en->second.number().value_or(1) == 0) return AXErr::CannotComplete;
    d_.runCommand(e.pid, e.command);
  }
  return AXErr::Success;
}

AXError SimAccessibility::pid(const AXElement& element, std::int32_t& out) {
  auto h = asSim(element);
  if (!h || h->kind == SimElementHandle::Kind::SystemWide) return AXErr::IllegalArgument;
  out = h->pid;
  return AXErr::Success;
}

AXError SimAccessibility::setMessagingTimeout(const AXElement& element, float seconds) {
  auto h = asSim(element);
  if (!h || !std::isfinite(seconds) || seconds < 0) return AXErr::IllegalArgument;
  // Zero restores the default.
  if (h->kind == SimElementHandle::Kind::SystemWide) {
    d_.globalMessagingTimeout = seconds == 0 ? 6.0 : seconds;
    return AXErr::Success;
  }
  auto node = h->node.lock();
  if (!node) return AXErr::InvalidUIElement;
  if (seconds == 0) node->messagingTimeout.reset();
  else node->messagingTimeout = seconds;
  return AXErr::Success;
}

AXError SimAccessibility::createObserver(std::int32_t pid, AXObserverCallback callback,
                                         std::shared_ptr<AXObserver>& out) {
  if (!d_.trusted) return AXErr::APIDisabled;
  SimApp* a = d_.app(pid);
  if (!a) return AXErr::IllegalArgument;
  if (a->observerError != AXErr::Success) return a->observerError;
  auto obs = std::make_shared<SimAXObserver>(pid, std::move(callback));
  d_.observers_.push_back(obs);
  out = obs;
  return AXErr::Success;
}

}  // namespace norv
