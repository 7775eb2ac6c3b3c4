#include "platform/sim/sim_ui.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/text.h"
#include "platform/linux/png_codec.h"
#include "platform/sim/sim_desktop.h"

namespace norv {

// ---- Panels ----

void SimPanel::Stack::toFront(std::int64_t number) {
  remove(number);
  order.insert(order.begin(), number);
}

void SimPanel::Stack::remove(std::int64_t number) {
  order.erase(std::remove(order.begin(), order.end(), number), order.end());
  ++generation;
}

SimPanel::~SimPanel() {
  if (auto s = stack_.lock()) s->remove(number_);
}

void SimPanel::setFrame(Rect frame, bool) {
  frame_ = frame;
  ++setFrameCalls;
}

void SimPanel::orderFrontRegardless() {
  ++orderFrontCalls;
  if (closed) return;
  visible_ = true;
  if (auto s = stack_.lock()) s->toFront(number_);
}

void SimPanel::orderOut() {
  ++orderOutCalls;
  visible_ = false;
}

void SimPanel::close() {
  visible_ = false;
  closed = true;
  if (auto s = stack_.lock()) {
    s->remove(number_);
    auto& p = s->panels;
    p.erase(std::remove_if(p.begin(), p.end(), [this](const auto& w) { return w.expired() || w.lock().get() == this; }),
            p.end());
  }
}

// ---- The application object ----

SimUI::SimUI(SimDesktop& desktop) : d_(desktop), stack_(std::make_shared<SimPanel::Stack>()) {}
SimUI::~SimUI() = default;

void SimUI::setActivationPolicy(int policy) {
  activationPolicy = policy;
  ++activationPolicyCalls;
}

double SimUI::primaryHeight() const { return d_.screens.empty() ? 0 : d_.screens.front().frame.height; }

std::vector<ScreenInfo> SimUI::screens() {
  std::vector<ScreenInfo> out;
  for (auto& s : d_.screens) out.push_back({s.frame, s.visibleFrame.value_or(s.frame)});
  return out;
}

std::optional<ScreenInfo> SimUI::mainScreen() {
  auto all = screens();
  if (all.empty()) return std::nullopt;
  return all[d_.mainScreenIndex < all.size() ? d_.mainScreenIndex : 0];
}

std::shared_ptr<Panel> SimUI::makePanel(Rect contentRect, std::uint64_t styleMask, int backing, bool defer) {
  std::shared_ptr<SimPanel> p(new SimPanel(stack_, stack_->nextNumber++, contentRect));
  p->styleMask = styleMask;
  p->backing = backing;
  p->deferred = defer;
  stack_->panels.push_back(p);
  ++stack_->generation;
  return p;
}

void SimUI::beginTransaction(bool) {
  ++transactionsBegun;
  ++transactionDepth;
}

void SimUI::commitTransaction() {
  ++transactionsCommitted;
  if (transactionDepth > 0) --transactionDepth;
}

Point SimUI::mouseLocation() {
  Point tl = d_.pointer();
  return {tl.x, primaryHeight() - tl.y};
}

// ---- The window stack ----

std::vector<std::shared_ptr<SimPanel>> SimUI::panels() {
  std::vector<std::shared_ptr<SimPanel>> out;
  for (auto& w : stack_->panels)
    if (auto p = w.lock(); p && !p->closed) out.push_back(p);
  return out;
}

// Application windows not yet stacked go behind the others, the front application's first.
void SimUI::sync() {
  std::vector<std::int64_t> known;
  std::vector<std::int64_t> fresh;
  auto pids = d_.appPIDs();
  std::stable_sort(pids.begin(), pids.end(),
                   [&](std::int32_t a, std::int32_t b) { return (a == d_.frontPID()) > (b == d_.frontPID()); });
  for (auto pid : pids)
    for (auto& w : d_.app(pid)->windows()) {
      known.push_back(w->windowNumber);
      if (std::find(stack_->order.begin(), stack_->order.end(), w->windowNumber) == stack_->order.end())
        fresh.push_back(w->windowNumber);
    }
  for (auto& p : panels()) known.push_back(p->windowNumber());
  auto& order = stack_->order;
  order.erase(std::remove_if(order.begin(), order.end(),
                             [&](std::int64_t n) { return std::find(known.begin(), known.end(), n) == known.end(); }),
              order.end());
  order.insert(order.end(), fresh.begin(), fresh.end());
  for (auto& p : panels())
    if (std::find(order.begin(), order.end(), p->windowNumber()) == order.end()) order.push_back(p->windowNumber());
  ++stack_->generation;
}

void SimUI::refreshSlots() {
  if (slotsGeneration_ == stack_->generation && slotsElements_ == d_.nextElementID_) return;
  sync();
  std::map<std::int64_t, Slot> byNumber;
  for (auto& [pid, app] : d_.apps_)
    for (auto& w : app.windows()) byNumber[w->windowNumber] = Slot{w->windowNumber, w.get(), nullptr, w};
  for (auto& p : panels()) byNumber[p->windowNumber()] = Slot{p->windowNumber(), nullptr, p.get(), nullptr};
  slots_.clear();
  scratch_.clear();  // points into the old slots: sorted again on the next hit query
  scratchLevels_.clear();
  for (auto n : stack_->order)
    if (auto it = byNumber.find(n); it != byNumber.end()) slots_.push_back(std::move(it->second));
  slotsGeneration_ = stack_->generation;
  slotsElements_ = d_.nextElementID_;
}

std::optional<SimUI::WindowEntry> SimUI::entry(std::int64_t number) {
  for (auto& p : panels()) {
    if (p->windowNumber() != number) continue;
    Rect f = p->frame();
    WindowEntry e;
    e.number = number;
    e.pid = d_.observerPID;
    e.owner = "norv-observer";
    e.frame = {f.x, primaryHeight() - f.maxY(), f.width, f.height};
    e.level = p->level;
    e.onScreen = p->isVisible();
    e.panel = p;
    return e;
  }
  for (auto pid : d_.appPIDs()) {
    SimApp* app = d_.app(pid);
    for (auto& w : app->windows()) {
      if (w->windowNumber != number) continue;
      WindowEntry e;
      e.number = number;
      e.pid = pid;
      e.owner = app->name;
      auto t = w->attributes.find("AXTitle");
      if (t != w->attributes.end()) e.title = toUtf8(t->second.text().value_or(u""));
      e.frame = w->frame;
      return e;
    }
  }
  return std::nullopt;
}

std::vector<SimUI::WindowEntry> SimUI::windows() {
  sync();
  std::vector<WindowEntry> out;
  for (auto n : stack_->order)
    if (auto e = entry(n)) out.push_back(std::move(*e));
  std::stable_sort(out.begin(), out.end(), [](const WindowEntry& a, const WindowEntry& b) { return a.level > b.level; });
  return out;
}

bool SimUI::raiseWindow(std::int64_t number) {
  sync();
  if (!entry(number)) return false;
  stack_->toFront(number);
  return true;
}

void SimUI::raiseApp(std::int32_t pid) {
  SimApp* app = d_.app(pid);
  if (!app) return;
  sync();
  auto ws = app->windows();
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) stack_->toFront((*it)->windowNumber);
}

static void shiftElement(SimElement& e, double dx, double dy) {
  e.frame.x += dx;
  e.frame.y += dy;
  for (auto& c : e.children) shiftElement(*c, dx, dy);
}

bool SimUI::moveWindow(std::int64_t number, Rect frame) {
  for (auto pid : d_.appPIDs())
    for (auto& w : d_.app(pid)->windows()) {
      if (w->windowNumber != number) continue;
      double dx = frame.x - w->frame.x, dy = frame.y - w->frame.y;
      for (auto& c : w->children) shiftElement(*c, dx, dy);
      w->frame = frame;
      return true;
    }
  return false;
}

// ---- Window server ----

std::int64_t SimUI::windowNumberAt(Point point, std::int64_t below) {
  ++hitQueries;
  refreshSlots();
  // Levels are plain settings of the panels: sort again only when one moved since the last sort.
  bool sorted = scratchLevels_.size() == scratch_.size() && scratch_.size() == slots_.size();
  for (std::size_t i = 0; sorted && i < scratch_.size(); ++i) sorted = slotLevel(*scratch_[i]) == scratchLevels_[i];
  if (!sorted) {
    scratch_.clear();
    for (auto& s : slots_) scratch_.push_back(&s);
    std::stable_sort(scratch_.begin(), scratch_.end(),
                     [](const Slot* a, const Slot* b) { return slotLevel(*a) > slotLevel(*b); });
    scratchLevels_.clear();
    for (auto* s : scratch_) scratchLevels_.push_back(slotLevel(*s));
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < scratch_.size(); ++i)
    if (scratch_[i]->number == below) start = i + 1;
  const Point tl{point.x, primaryHeight() - point.y};
  for (std::size_t i = start; i < scratch_.size(); ++i) {
    const Slot& s = *scratch_[i];
    // Panels are hit in the bottom-left space, application windows in the top-left one.
    if (s.panel ? (s.panel->isVisible() && s.panel->frame().contains(point)) : s.element->frame.contains(tl))
      return s.number;
  }
  return 0;
}

std::optional<std::vector<WindowInfo>> SimUI::windowList(std::uint32_t option, std::uint32_t windowID) {
  ++describeCalls;
  const auto number = static_cast<std::int64_t>(windowID);
  if (describesAsNothing.count(number)) return std::nullopt;
  if (option != kWindowListOptionIncludingWindow || describesAsEmpty.count(number)) return std::vector<WindowInfo>{};
  sync();
  auto e = entry(number);
  if (!e) return std::vector<WindowInfo>{};
  WindowInfo info;
  info[WindowInfoKey::Number] = e->number;
  info[WindowInfoKey::OwnerPID] = static_cast<std::int64_t>(e->pid);
  info[WindowInfoKey::OwnerName] = e->owner;
  info[WindowInfoKey::Name] = e->title;
  info[WindowInfoKey::Bounds] =
      std::map<std::string, double>{{"X", e->frame.x}, {"Y", e->frame.y}, {"Width", e->frame.width}, {"Height", e->frame.height}};
  info[WindowInfoKey::Layer] = static_cast<std::int64_t>(e->level);
  info[WindowInfoKey::Alpha] = 1.0;
  info[WindowInfoKey::IsOnscreen] = e->onScreen;
  if (auto o = infoOverrides.find(number); o != infoOverrides.end()) {
    for (auto& [key, value] : o->second) {
      if (value) info[key] = *value;
      else info.erase(key);
    }
  }
  return std::vector<WindowInfo>{std::move(info)};
}

// ---- What a screen shows ----

static void collectTexts(const SimElement& e, std::vector<SceneText>& out) {
  if (e.isText) out.push_back({e.text, {e.frame.x, e.frame.y}, 8, 16, e.frame});
  for (auto& c : e.children) collectTexts(*c, out);
}

ScreenScene SimUI::scene(std::size_t index, std::shared_ptr<const Image> background) {
  ScreenScene s;
  if (index >= d_.screens.size()) return s;
  Rect f = d_.screens[index].frame;
  s.frame = {f.x, primaryHeight() - f.maxY(), f.width, f.height};
  s.background = std::move(background);
  auto all = windows();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!it->onScreen) continue;
    SceneWindow w;
    w.frame = it->frame;
    w.title = it->title;
    if (it->panel) {
      if (it->panel->contentView) {
        w.layer = it->panel->contentView->layer();
        w.view = it->panel->contentView;
      }
    } else if (SimApp* app = d_.app(it->pid)) {
      for (auto& win : app->windows())
        if (win->windowNumber == it->number)
          for (auto& c : win->children) collectTexts(*c, w.texts);
    }
    s.windows.push_back(std::move(w));
  }
  return s;
}

std::string SimUI::snapshot(std::size_t index, const std::string& path) {
  if (path.empty() || path.front() != '/') return "\"path\" must be an absolute path (it starts with \"/\")";
  if (index >= d_.screens.size()) return "no screen " + std::to_string(index);
  std::shared_ptr<const Image> background;
  if (screenBackground) background = screenBackground(index);
  if (!drawScreen) return "no renderer";
  auto picture = drawScreen(scene(index, std::move(background)));
  if (auto* why = std::get_if<std::string>(&picture)) return *why;
  if (!writePngFile(path, std::get<Image>(picture))) return "could not write " + path;
  return "";
}

// ---- Control ----

namespace {

const Json& field(const Json& cmd, const char* key) {
  auto it = cmd.find(key);
  if (it == cmd.end()) throw std::invalid_argument(std::string("\"") + key + "\" is missing");
  return *it;
}

double number(const Json& cmd, const char* key, double min, double max) {
  const Json& v = field(cmd, key);
  if (!v.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" must be a number");
  double d = v.get<double>();
  if (!std::isfinite(d) || d < min || d > max)
    throw std::invalid_argument(std::string("\"") + key + "\" must be a finite number from " +
                                formatShortestDouble(min) + " to " + formatShortestDouble(max));
  return d;
}

std::int64_t whole(const Json& cmd, const char* key, double min, double max) {
  double d = number(cmd, key, min, max);
  if (d != std::floor(d)) throw std::invalid_argument(std::string("\"") + key + "\" must be a whole number");
  return static_cast<std::int64_t>(d);
}

std::string text(const Json& cmd, const char* key) {
  const Json& v = field(cmd, key);
  if (!v.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a string");
  return v.get<std::string>();
}

Json fail(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

std::string hex6(const Color& c) {
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
  return buf;
}

Json rectJson(Rect r) { return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

// Bounds of a shape layer's path, in its superlayer's coordinates.
std::optional<Rect> pathBounds(const ShapeLayer& s) {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (auto& e : s.path.elements) {
    if (e.op == PathElement::Op::Close) continue;
    Point p{e.to.x + s.frame.x, e.to.y + s.frame.y};
    if (!any) x0 = x1 = p.x, y0 = y1 = p.y, any = true;
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  if (!any) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<Json> SimUI::controlOp(const std::string& op, const Json& cmd) {
  if (op == "snapshot") {
    auto index = static_cast<std::size_t>(whole(cmd, "screen", 0, 1e6));
    std::string path = text(cmd, "path");
    std::string error = snapshot(index, path);
    if (!error.empty()) return fail(error);
    return Json{{"ok", true}, {"path", path}};
  }
  if (op == "raise") {
    auto n = whole(cmd, "window", 1, 4294967295.0);
    if (!raiseWindow(n)) return fail("no window " + std::to_string(n));
    return Json{{"ok", true}};
  }
  if (op == "appearance") {
    std::string name = text(cmd, "name");
    if (name != "light" && name != "dark") return fail("\"name\" must be \"light\" or \"dark\"");
    dark = name == "dark";
    return Json{{"ok", true}};
  }
  return std::nullopt;
}

void SimUI::addState(Json& state) {
  Json list = Json::array();
  for (auto& w : windows()) {
    list.push_back(Json{{"number", w.number}, {"pid", w.pid}, {"owner", sanitizeUtf8(w.owner)},
                        {"title", sanitizeUtf8(w.title)}, {"frame", rectJson(w.frame)}, {"level", w.level},
                        {"onScreen", w.onScreen}});
  }
  Json panelList = Json::array();
  for (auto& p : panels()) {
    Json bands = Json::array();
    Json items = Json::array();
    if (p->contentView && p->contentView->layer()) {
      for (auto& l : p->contentView->layer()->sublayers()) {
        auto* shape = dynamic_cast<const ShapeLayer*>(l.get());
        if (!shape || l->name.empty()) continue;
        Json band{{"item", sanitizeUtf8(l->name)}, {"hidden", l->hidden},
                  {"strike", !l->sublayers().empty()}};
        if (shape->fillColor) band["color"] = hex6(*shape->fillColor);
        if (auto b = pathBounds(*shape)) band["bounds"] = rectJson(*b);
        bands.push_back(std::move(band));
        if (std::find(items.begin(), items.end(), Json(sanitizeUtf8(l->name))) == items.end())
          items.push_back(sanitizeUtf8(l->name));
      }
    }
    panelList.push_back(Json{{"number", p->windowNumber()}, {"level", p->level}, {"frame", rectJson(p->frame())},
                             {"visible", p->isVisible()}, {"ignoresMouse", p->ignoresMouseEvents},
                             {"items", std::move(items)}, {"bands", std::move(bands)}});
    if (auto views = clickableViews(*p); !views.empty()) panelList.back()["clickable"] = std::move(views);
  }
  state["windows"] = std::move(list);
  state["panels"] = std::move(panelList);
  state["appearance"] = dark ? "dark" : "light";
}

}  // namespace norv
