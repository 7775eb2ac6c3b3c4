// The hover timer: the marks panel lets every click through, so the pointer is polled 30 times a
// second, hit-tested against the marks, and a card opens on a mark the pointer rests on.
#include "overlay/norv_live_overlay.h"

namespace norv {

void NorvLiveOverlay::startHover() {
  if (hoverTimer_) return;
  std::weak_ptr<NorvLiveOverlay> weak = weak_from_this();
  hoverTimer_ = loop_.scheduleTimer(hoverInterval, true, [weak] {
    if (auto self = weak.lock()) self->pollPointer();
  });
}

void NorvLiveOverlay::stopHover() {
  if (hoverTimer_) hoverTimer_->invalidate();
  hoverTimer_.reset();
  candidate_.reset();
  leftAt_.reset();
}

std::optional<std::size_t> NorvLiveOverlay::pick(const std::vector<NorvLiveOverlayItem>& items,
                                                 const std::set<std::string>& hidden, Point p) {
  std::optional<std::size_t> best;
  double bestArea = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    bool hit = false;
    double area = 0;
    for (const Rect& r : item.rects) {
      area += r.width * r.height;
      if (Rect{r.x - 1, r.y - 1, r.width + 2, r.height + 1 + hitSlopBelow}.contains(p)) hit = true;
    }
    if (!hit || (!hidden.empty() && hidden.count(item.id))) continue;
    // Strictly smaller: on equal areas the first listed stays.
    if (!best || area < bestArea) {
      best = i;
      bestArea = area;
    }
  }
  return best;
}

void NorvLiveOverlay::pollPointer() {
  auto keep = shared_from_this();  // a callback may drop the engine's last reference
  if (onPoll) onPoll();
  if (items_.empty()) return;
  // The appearance changed (light to dark) since the marks were drawn: draw them in its colours now.
  if (auto marks = underlineWindow_; marks && isDark() != drawnDark_) drawUnderlines(*marks);
  refreshVisibility();

  const Point m = ui_->mouseLocation();
  const double now = loop_.now();
  if (!lastMouse_ || lastMouse_->x != m.x || lastMouse_->y != m.y) {
    lastMouse_ = m;
    lastMouseMoveAt_ = now;
  }
  if (cardPanel_ && cardPanel_->isVisible()) {
    const Rect f = cardPanel_->frame();
    if (Rect{f.x - 2, f.y - 2, f.width + 4, f.height + 4}.contains(m)) {
      leftAt_.reset();
      candidate_.reset();
      return;
    }
  }
  const Point p{m.x, primaryHeight(*ui_) - m.y};
  const auto k = pick(items_, hiddenItemIDs_, p);
  if (!k) {
    candidate_.reset();
    if (!openID_) return;
    if (!leftAt_) {
      leftAt_ = now;
      return;
    }
    if (now - *leftAt_ >= (assist_ ? assistCloseDelay : closeDelay)) closeCard();
    return;
  }
  leftAt_.reset();
  const std::string& id = items_[*k].id;
  if (openID_ == id) return;
  if (candidate_ && candidate_->first == id) {
    // A copy: opening reports to the engine, which may show new items.
    if (now - candidate_->second >= openDelay) openCard(NorvLiveOverlayItem(items_[*k]));
    return;
  }
  if (now - lastMouseMoveAt_ <= pointerMoveWindow) candidate_ = {id, now};
  else candidate_.reset();
}

}  // namespace norv
