// The window system's mouse routing for our panels. A left-button press goes to the topmost window
// under the pointer that does not ignore the mouse: one of our panels (then the application below
// never sees it) or an application window. The release and the drags in between go where the press
// went. Pointer moves drive the entered and exited events of the views' tracking areas.
//
// What reaches our panels is queued as an application event and dispatched by the observer's main
// loop. While a handler runs, the dispatcher holds the panel and every view on the way to the target,
// so a handler that closes or replaces its own card never runs on freed memory.
#include <algorithm>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_ui.h"
#include "platform/ui_views.h"

namespace norv {

namespace {

// Top-down: the view path from `root` to the deepest view under `window` (a point of the window in
// its bottom-left coordinates); empty when the point is outside the root.
std::vector<std::shared_ptr<View>> hitPath(const std::shared_ptr<View>& root, Point window) {
  std::vector<std::shared_ptr<View>> path;
  if (!root || !root->bounds().contains(root->convertFromWindow(window))) return path;
  path.push_back(root);
  for (;;) {
    const auto& subs = path.back()->subviews();
    std::shared_ptr<View> next;
    // The last subview is drawn on top.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
      if (*it && (*it)->bounds().contains((*it)->convertFromWindow(window))) {
        next = *it;
        break;
      }
    if (!next) return path;
    path.push_back(std::move(next));
  }
}

void collectTracking(const std::shared_ptr<View>& view, Point window,
                     std::vector<std::pair<std::shared_ptr<View>, std::size_t>>& out) {
  const auto& areas = view->trackingAreas();
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (!(areas[i].options & TrackingOption::MouseEnteredAndExited)) continue;
    const Rect r = (areas[i].options & TrackingOption::InVisibleRect) ? view->bounds() : areas[i].rect;
    if (r.contains(view->convertFromWindow(window))) out.emplace_back(view, i);
  }
  for (const auto& sub : view->subviews())
    if (sub) collectTracking(sub, window, out);
}

void labelTexts(const View& view, std::u16string& out) {
  if (auto* label = dynamic_cast<const Label*>(&view)) {
    if (!out.empty()) out += u' ';
    out += label->text.text();
  }
  for (const auto& sub : view.subviews())
    if (sub) labelTexts(*sub, out);
}

void collectClickable(const View& view, Rect panel, double top, Json& out) {
  if (view.acceptsFirstMouse()) {
    std::u16string text;
    labelTexts(view, text);
    const Rect r = view.frameInRoot();
    out.push_back(Json{{"text", sanitizeUtf8(toUtf8(text))},
                       {"frame", Json{{"x", panel.x + r.x}, {"y", top + r.y}, {"width", r.width}, {"height", r.height}}}});
  }
  for (const auto& sub : view.subviews())
    if (sub) collectClickable(*sub, panel, top, out);
}

Point toWindow(const Panel& panel, Point bottomLeft) {
  const Rect f = panel.frame();
  return {bottomLeft.x - f.x, bottomLeft.y - f.y};
}

}  // namespace

Json SimUI::clickableViews(const SimPanel& panel) {
  Json out = Json::array();
  if (!panel.contentView) return out;
  const Rect f = panel.frame();
  collectClickable(*panel.contentView, f, primaryHeight() - f.maxY(), out);
  return out;
}

std::shared_ptr<SimPanel> SimUI::mousePanelAt(Point topLeft) {
  for (auto& w : windows()) {
    if (!w.onScreen || !w.frame.contains(topLeft)) continue;
    if (!w.panel) return nullptr;  // an application's window is on top here
    if (w.panel->ignoresMouseEvents) continue;
    return w.panel;
  }
  return nullptr;
}

bool SimUI::routeMouse(const InputEvent& event) {
  const Point bl{event.location.x, primaryHeight() - event.location.y};
  const int clicks = static_cast<int>(std::clamp<std::int64_t>(event.clickState, 0, 1000));
  auto post = [this](std::uint32_t kind, std::function<void(SimUI&)> fn) {
    d_.loop_.postAppEvent(AppEvent{static_cast<int>(kind), [weak = d_.weak(), fn = std::move(fn)] {
                                     if (auto d = weak.lock()) fn(d->ui());
                                   }});
  };
  switch (event.type) {
    case EventType::LeftMouseDown: {
      auto panel = mousePanelAt(event.location);
      mouseDownOurs_ = panel != nullptr;
      downPanel_ = panel;
      if (!panel) return false;
      post(event.type, [panel, bl, clicks](SimUI& ui) { ui.panelMouseDown(panel, bl, clicks); });
      return true;
    }
    case EventType::LeftMouseUp: {
      if (!mouseDownOurs_) return false;
      mouseDownOurs_ = false;
      if (auto panel = downPanel_.lock())
        post(event.type, [panel, bl, clicks](SimUI& ui) { ui.panelMouseUp(panel, bl, clicks); });
      downPanel_.reset();
      return true;
    }
    case EventType::LeftMouseDragged:
    case EventType::MouseMoved: {
      // Only moves that may enter or leave a tracking area of ours are queued.
      if (!inside_.empty() || mousePanelAt(event.location)) post(event.type, [bl](SimUI& ui) { ui.trackPointer(bl); });
      return event.type == EventType::LeftMouseDragged && mouseDownOurs_;
    }
    default:
      return false;
  }
}

void SimUI::panelMouseDown(const std::shared_ptr<SimPanel>& panel, Point bottomLeft, int clicks) {
  ++mouseDownsDispatched;
  downView_.reset();
  if (panel->closed || !panel->isVisible()) return;
  const Point window = toWindow(*panel, bottomLeft);
  const auto path = hitPath(panel->contentView, window);  // held until the handler returns
  // Our process never becomes active, so only a view that takes the first click gets it.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!(*it)->acceptsFirstMouse()) continue;
    downView_ = *it;
    (*it)->mouseDown(MouseEvent{window, clicks});
    return;
  }
}

void SimUI::panelMouseUp(const std::shared_ptr<SimPanel>& panel, Point bottomLeft, int clicks) {
  auto view = downView_.lock();  // held until the handler returns
  downView_.reset();
  if (!view) return;
  view->mouseUp(MouseEvent{toWindow(*panel, bottomLeft), clicks});
}

void SimUI::trackPointer(Point bottomLeft) {
  const Point tl{bottomLeft.x, primaryHeight() - bottomLeft.y};
  std::vector<std::pair<std::shared_ptr<View>, std::size_t>> now;
  std::shared_ptr<SimPanel> panel = mousePanelAt(tl);
  std::shared_ptr<View> root = panel ? panel->contentView : nullptr;
  Point window;
  if (panel) {
    window = toWindow(*panel, bottomLeft);
    if (root) collectTracking(root, window, now);
  }
  // Everything that gets an event below is held until all handlers have run.
  std::vector<std::pair<std::shared_ptr<View>, std::size_t>> left;
  for (auto& old : inside_) {
    auto view = old.first.lock();
    const std::size_t index = old.second;
    if (!view) continue;
    const bool still = std::any_of(now.begin(), now.end(), [&](const auto& n) {
      return n.first == view && n.second == index;
    });
    if (!still) left.emplace_back(std::move(view), index);
  }
  std::vector<std::pair<std::shared_ptr<View>, std::size_t>> entered;
  for (auto& n : now) {
    const bool was = std::any_of(inside_.begin(), inside_.end(), [&](const auto& o) {
      return o.second == n.second && o.first.lock() == n.first;
    });
    if (!was) entered.push_back(n);
  }
  inside_.clear();
  for (auto& n : now) inside_.emplace_back(n.first, n.second);
  for (auto& l : left) l.first->mouseExited(MouseEvent{window, 0});
  for (auto& e : entered) e.first->mouseEntered(MouseEvent{window, 0});
}

}  // namespace norv
