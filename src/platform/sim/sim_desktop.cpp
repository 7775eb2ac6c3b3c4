#include "platform/sim/sim_desktop.h"

#include <algorithm>

#include "core/text.h"
#include "platform/sim/sim_ui.h"

namespace norv {

// ---- SimApp ----

const SimReaction& SimApp::reaction(const std::string& kind) const {
  static const SimReaction kPlain;
  auto it = reactions.find(kind);
  return it == reactions.end() ? kPlain : it->second;
}

std::shared_ptr<SimElement> SimApp::focusedText() const {
  auto f = focused.lock();
  return f && f->isText ? f : nullptr;
}

std::shared_ptr<SimElement> SimApp::menuBar() const {
  for (auto& c : root->children)
    if (c->role == "AXMenuBar") return c;
  return nullptr;
}

std::vector<std::shared_ptr<SimElement>> SimApp::windows() const {
  std::vector<std::shared_ptr<SimElement>> out;
  for (auto& c : root->children)
    if (c->role == "AXWindow") out.push_back(c);
  return out;
}

// ---- SimDesktop ----

SimDesktop::SimDesktop(EventLoop& loop) : loop_(loop) {}
SimDesktop::~SimDesktop() = default;

std::shared_ptr<SimDesktop> SimDesktop::create(EventLoop& loop) {
  std::shared_ptr<SimDesktop> d(new SimDesktop(loop));
  d->processRunner_ = std::make_unique<SimProcessRunner>(d, nullptr);
  d->ui_ = std::make_unique<SimUI>(*d);
  return d;
}

Platform SimDesktop::platform(ProcessRunner* processRunner) {
  processRunner_->setInner(processRunner);
  Platform p;
  p.events = &events_;
  p.accessibility = &accessibility_;
  p.workspace = &workspace_;
  p.files = &files;
  p.pasteboard = &pasteboard;
  p.screens = &screens_;
  p.keyboards = &keyboards;
  p.processes = processRunner_.get();
  p.screenCapture = &screenCapture;
  p.ui = ui_.get();
  return p;
}

WorkHandle SimDesktop::at(double delaySeconds, std::function<void()> fn) {
  return loop_.postWorld(delaySeconds, [self = weak(), fn = std::move(fn)] {
    if (self.lock()) fn();
  });
}

SimApp& SimDesktop::addApp(std::int32_t pid, std::string bundleID, std::string name, std::string bundlePath) {
  SimApp& app = apps_[pid];
  app.pid = pid;
  app.bundleID = std::move(bundleID);
  app.name = std::move(name);
  app.bundlePath = std::move(bundlePath);
  app.root = std::make_shared<SimElement>();
  app.root->id = nextElementID_++;
  app.root->pid = pid;
  app.root->role = "AXApplication";
  app.root->attributes["AXTitle"] = toUtf16(app.name);
  app.root->settable = {"AXEnhancedUserInterface", "AXManualAccessibility"};
  return app;
}

SimApp* SimDesktop::app(std::int32_t pid) {
  auto it = apps_.find(pid);
  return it == apps_.end() ? nullptr : &it->second;
}

std::vector<std::int32_t> SimDesktop::appPIDs() const {
  std::vector<std::int32_t> out;
  for (auto& [pid, app] : apps_) out.push_back(pid);
  return out;
}

std::shared_ptr<SimElement> SimDesktop::newElement(SimApp& app, std::string role,
                                                   const std::shared_ptr<SimElement>& parent) {
  auto e = std::make_shared<SimElement>();
  e->id = nextElementID_++;
  e->pid = app.pid;
  e->role = std::move(role);
  auto p = parent ? parent : app.root;
  e->parent = p;
  p->children.push_back(e);
  return e;
}

std::shared_ptr<SimElement> SimDesktop::addWindow(SimApp& app, std::string title, Rect frame, bool main) {
  auto w = newElement(app, "AXWindow", nullptr);
  w->attributes["AXTitle"] = toUtf16(title);
  w->attributes["AXMain"] = main;
  w->attributes["AXFocused"] = main;
  w->attributes["AXSubrole"] = std::u16string(u"AXStandardWindow");
  w->settable = {"AXMain", "AXFocused", "AXPosition", "AXSize"};
  w->frame = frame;
  w->windowNumber = static_cast<std::int64_t>(w->id);
  return w;
}

std::shared_ptr<SimElement> SimDesktop::addTextArea(SimApp& app, const std::shared_ptr<SimElement>& parent,
                                                    std::u16string text, Rect frame, std::string role) {
  auto e = newElement(app, std::move(role), parent);
  e->isText = true;
  e->text = std::move(text);
  e->selection = {static_cast<std::int64_t>(e->text.size()), 0};
  e->frame = frame;
  e->settable = {"AXValue", "AXSelectedTextRange", "AXSelectedText", "AXFocused"};
  return e;
}

std::shared_ptr<SimElement> SimDesktop::addMenu(SimApp& app, std::string title) {
  auto bar = app.menuBar();
  if (!bar) bar = newElement(app, "AXMenuBar", nullptr);
  auto top = newElement(app, "AXMenuBarItem", bar);
  top->attributes["AXTitle"] = toUtf16(title);
  top->actions = {"AXPress"};
  return newElement(app, "AXMenu", top);
}

std::shared_ptr<SimElement> SimDesktop::addMenuItem(SimApp& app, const std::shared_ptr<SimElement>& menu,
                                                    std::string title, std::string cmdChar, std::int64_t modifiers,
                                                    std::string command, bool enabled) {
  auto item = newElement(app, "AXMenuItem", menu);
  item->attributes["AXTitle"] = toUtf16(title);
  if (!cmdChar.empty()) item->attributes["AXMenuItemCmdChar"] = toUtf16(cmdChar);
  item->attributes["AXMenuItemCmdModifiers"] = modifiers;
  item->attributes["AXEnabled"] = enabled;
  item->actions = {"AXPress", "AXCancel"};
  item->command = std::move(command);
  return item;
}

void SimDesktop::setFocus(SimApp& app, const std::shared_ptr<SimElement>& element) {
  if (app.focused.lock() == element) return;
  app.focused = element;
  notify(*app.root, "AXFocusedUIElementChanged");
}

void SimDesktop::bringToFront(std::int32_t pid) {
  SimApp* a = app(pid);
  if (!a || frontPID_ == pid) return;
  frontPID_ = pid;
  ui_->raiseApp(pid);
  auto info = workspace_.runningApplication(pid);
  for (auto& handler : activationHandlers_) {
    loop_.post([self = weak(), handler, info] {
      if (self.lock()) handler(info);
    });
  }
  for (auto& [token, handler] : tokenActivationHandlers_) {
    loop_.post([self = weak(), token = token, info] {
      auto d = self.lock();
      if (!d) return;
      auto it = d->tokenActivationHandlers_.find(token);
      if (it == d->tokenActivationHandlers_.end()) return;
      auto handler = it->second;  // the handler may remove itself
      handler(info);
    });
  }
  notify(*a->root, "AXApplicationActivated");
}

static AXRange clampRange(AXRange r, std::size_t size) {
  auto n = static_cast<std::int64_t>(size);
  r.location = std::clamp<std::int64_t>(r.location, 0, n);
  r.length = std::clamp<std::int64_t>(r.length, 0, n - r.location);
  return r;
}

void SimDesktop::replaceSelection(SimElement& e, const std::u16string& text) {
  AXRange r = clampRange(e.selection, e.text.size());
  e.text.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), text);
  e.selection = {r.location + static_cast<std::int64_t>(text.size()), 0};
  rebuildWebText(e);
  notify(e, "AXValueChanged");
  notify(e, "AXSelectedTextChanged");
}

void SimDesktop::setSelection(SimElement& e, AXRange range) {
  e.selection = clampRange(range, e.text.size());
  notify(e, "AXSelectedTextChanged");
}

void SimDesktop::applySelection(SimElement& e, AXRange range, double sentAt) {
  setSelection(e, range);
  selectionsApplied.push_back({now(), sentAt, e.id, e.selection});
}

void SimDesktop::setValue(SimElement& e, const std::u16string& text) {
  e.text = text;
  e.selection = clampRange(e.selection, e.text.size());
  rebuildWebText(e);
  notify(e, "AXValueChanged");
}

// ---- Reactions ----

std::u16string SimReaction::taken(std::u16string text) const {
  for (auto& [from, to] : autocorrect) {
    if (from.empty()) continue;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::u16string::npos) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
  }
  if (normalize) text = toNormalForm(text, *normalize);
  if (twice) text += std::u16string(text);
  return text;
}

void SimDesktop::react(SimApp& app, const std::string& kind, std::function<void(SimApp&, const SimReaction&)> effect) {
  const SimReaction& r = app.reaction(kind);
  if (r.ignore) return;
  std::int32_t pid = app.pid;
  // Always later on the desktop's schedule, as the app handles the request on its own thread.
  loop_.postWorld(r.latency, [self = weak(), pid, kind, effect = std::move(effect)] {
    auto d = self.lock();
    if (!d) return;
    SimApp* a = d->app(pid);
    if (a) effect(*a, a->reaction(kind));
  });
}

static std::string htmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

void SimDesktop::appCopy(std::int32_t pid) {
  SimApp* a = app(pid);
  if (!a) return;
  react(*a, "copy", [this](SimApp& app, const SimReaction&) {
    auto e = app.focusedText();
    if (!e) return;
    AXRange r = clampRange(e->selection, e->text.size());
    if (r.length == 0) return;  // nothing selected: the pasteboard stays as it is
    std::string plain = toUtf8(e->text.substr(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length)));
    std::vector<std::pair<std::string, std::string>> entries;
    if (app.copiesHtml)
      entries.emplace_back(PasteboardType::Html, "<meta charset=\"utf-8\"><span>" + htmlEscaped(plain) + "</span>");
    entries.emplace_back(PasteboardType::PlainText, plain);
    pasteboard.replaceWith(std::move(entries));
  });
}

void SimDesktop::appPaste(std::int32_t pid) {
  SimApp* a = app(pid);
  if (!a) return;
  react(*a, "paste", [this](SimApp& app, const SimReaction& r) {
    auto e = app.focusedText();
    auto plain = pasteboard.plainText();
    if (!e || !plain) return;
    std::u16string text = toUtf16(*plain);
    plain.reset();  // a long paste is held once as bytes, once as the app's text
    insertAsReacted(*e, r.taken(std::move(text)), r);
  });
}

void SimDesktop::appDelete(std::int32_t pid) {
  SimApp* a = app(pid);
  if (!a) return;
  react(*a, "delete", [this](SimApp& app, const SimReaction&) {
    auto e = app.focusedText();
    if (!e) return;
    AXRange r = clampRange(e->selection, e->text.size());
    if (r.length == 0) {
      if (r.location == 0) return;
      std::int64_t n = 1;
      auto at = static_cast<std::size_t>(r.location);
      if (at >= 2 && (e->text[at - 1] & 0xFC00) == 0xDC00 && (e->text[at - 2] & 0xFC00) == 0xD800) n = 2;
      e->selection = {r.location - n, n};
    }
    replaceSelection(*e, u"");
  });
}

void SimDesktop::appInsert(std::int32_t pid, const std::u16string& text) {
  SimApp* a = app(pid);
  if (!a) return;
  react(*a, "type", [this, text](SimApp& app, const SimReaction& r) {
    if (auto e = app.focusedText()) insertAsReacted(*e, r.taken(text), r);
  });
}

void SimDesktop::runCommand(std::int32_t pid, const std::string& command) {
  if (command == "copy") appCopy(pid);
  else if (command == "paste") appPaste(pid);
  else if (command == "delete") appDelete(pid);
}

// A Command key equivalent runs the enabled menu item that carries it, when the app has menus.
bool SimDesktop::runMenuEquivalent(SimApp& app, const std::u16string& key) {
  auto bar = app.menuBar();
  if (!bar) return false;
  std::u16string upper = toUtf16(toUpperUnicode(toUtf8(key)));
  std::vector<std::shared_ptr<SimElement>> stack(bar->children.rbegin(), bar->children.rend());
  while (!stack.empty()) {
    auto e = stack.back();
    stack.pop_back();
    if (e->role == "AXMenuItem") {
      auto c = e->attributes.find("AXMenuItemCmdChar");
      auto m = e->attributes.find("AXMenuItemCmdModifiers");
      auto en = e->attributes.find("AXEnabled");
      bool enabled = en == e->attributes.end() || en->second.number().value_or(1) != 0;
      bool plainCommand = m == e->attributes.end() || m->second.number().value_or(0) == 0;
      if (c != e->attributes.end() && c->second.text() == upper && plainCommand) {
        if (enabled) runCommand(app.pid, e->command);
        return true;
      }
    }
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

}  // namespace norv
