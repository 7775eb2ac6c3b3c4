// Which bands another window covers, the window of the observed application under the marks, and
// the engine's questions about the marks.
#include <cmath>
#include <limits>

#include "overlay/norv_live_overlay.h"

namespace norv {

void NorvLiveOverlay::applyVisibility(Panel& panel) {
  const std::int64_t below = panel.windowNumber();
  const double height = primaryHeight(*ui_);
  std::set<std::string> hidden;  // items with a covered band, until one of theirs shows
  for (auto& line : lines_) {
    const Rect& r = line.rect;
    const Hit hit = windowHit({r.x + r.width / 2, height - r.maxY() + r.height / 2}, below);
    const bool visible = hit.pid == targetPID_;
    if (visible && (!targetWindow_ || targetWindow_->number != hit.number)) {
      if (auto b = bounds(hit.number)) targetWindow_ = TargetWindow{hit.number, *b};
    }
    line.layer->hidden = !visible;
    if (!visible) hidden.insert(line.itemID);
  }
  if (!hidden.empty())
    for (auto& line : lines_)
      if (!line.layer->hidden) hidden.erase(line.itemID);
  hiddenItemIDs_ = std::move(hidden);
}

NorvLiveOverlay::Hit NorvLiveOverlay::windowHit(Point p, std::int64_t below) {
  const std::int64_t number = ui_->windowServer().windowNumberAt(p, below);
  if (number < 1) return {};
  if (auto it = windowOwners_.find(number); it != windowOwners_.end()) return {number, it->second};
  auto info = describe(number);
  if (!info) return {number, 0};
  auto pid = info->find(WindowInfoKey::OwnerPID);
  if (pid == info->end()) return {number, 0};
  std::int32_t owner = 0;
  if (auto* i = std::get_if<std::int64_t>(&pid->second)) {
    if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) return {number, 0};
    owner = static_cast<std::int32_t>(*i);
  } else if (auto* d = std::get_if<double>(&pid->second)) {
    if (!std::isfinite(*d) || *d < std::numeric_limits<std::int32_t>::min() ||
        *d > std::numeric_limits<std::int32_t>::max())
      return {number, 0};
    owner = static_cast<std::int32_t>(*d);
  } else {
    return {number, 0};
  }
  if (windowOwners_.size() > 256) windowOwners_.clear();
  windowOwners_[number] = owner;
  return {number, owner};
}

std::optional<WindowInfo> NorvLiveOverlay::describe(std::int64_t number) {
  if (number < 0 || number > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  auto list = ui_->windowServer().windowList(kWindowListOptionIncludingWindow, static_cast<std::uint32_t>(number));
  if (!list || list->empty()) return std::nullopt;
  return std::move(list->front());
}

std::optional<Rect> NorvLiveOverlay::bounds(std::int64_t number) {
  auto info = describe(number);
  if (!info) return std::nullopt;
  auto it = info->find(WindowInfoKey::Bounds);
  if (it == info->end()) return std::nullopt;
  auto* dict = std::get_if<std::map<std::string, double>>(&it->second);
  if (!dict) return std::nullopt;
  double v[4];
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    auto k = dict->find(keys[i]);
    if (k == dict->end() || !std::isfinite(k->second)) return std::nullopt;
    v[i] = k->second;
  }
  return Rect{v[0], v[1], v[2], v[3]};
}

bool NorvLiveOverlay::isOnScreen(std::int64_t number) {
  auto info = describe(number);
  if (!info) return false;
  auto it = info->find(WindowInfoKey::IsOnscreen);
  if (it == info->end()) return false;
  auto* b = std::get_if<bool>(&it->second);
  return b && *b;
}

void NorvLiveOverlay::refreshVisibility() {
  auto panel = underlineWindow_;
  if (!panel || !panel->isVisible() || lines_.empty()) return;
  ui_->beginTransaction(true);
  applyVisibility(*panel);
  ui_->commitTransaction();
  if (openID_ && hiddenItemIDs_.count(*openID_)) closeCard();
}

bool NorvLiveOverlay::windowOnScreen() {
  return underlineWindow_ && underlineWindow_->isVisible() && isOnScreen(underlineWindow_->windowNumber());
}

bool NorvLiveOverlay::marksOnScreen() {
  for (auto& line : lines_)
    if (!line.layer->hidden) return windowOnScreen();
  return false;
}

int NorvLiveOverlay::coveredMarks() {
  int n = 0;
  for (auto& line : lines_)
    if (line.layer->hidden) ++n;
  return n;
}

bool NorvLiveOverlay::targetWindowMoved() {
  if (!targetWindow_) return false;
  auto now = bounds(targetWindow_->number);
  if (!now) return false;
  return !(*now == targetWindow_->bounds);
}

}  // namespace norv
