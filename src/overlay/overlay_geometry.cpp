// Conversions between the top-left space of the measured text and the bottom-left space of screens
// and panels; the screen the marks cover; where the card goes.
#include <algorithm>

#include "overlay/norv_live_overlay.h"

namespace norv {


double NorvLiveOverlay::primaryHeight(UserInterface& ui) {
  auto screens = ui.screens();
  return screens.empty() ? 0 : screens.front().frame.height;
}

Rect NorvLiveOverlay::cocoaRect(UserInterface& ui, Rect ax) {
  return {ax.x, primaryHeight(ui) - ax.maxY(), ax.width, ax.height};
}

Rect NorvLiveOverlay::screenFrame(UserInterface& ui, Rect containing) {
  const Rect c = cocoaRect(ui, containing);
  const Point centre{c.x + c.width / 2, c.y + c.height / 2};
  auto screens = ui.screens();
  for (auto& s : screens)
    if (s.frame.contains(centre)) return s.frame;
  if (auto main = ui.mainScreen()) return main->frame;
  if (!screens.empty()) return screens.front().frame;
  return {};
}

void NorvLiveOverlay::positionCard(const NorvLiveOverlayItem& item) {
  if (!cardPanel_ || item.rects.empty()) return;
  const Rect a = cocoaRect(*ui_, item.rects.front());
  // The same item again (a rebuilt card, a mark that moved): the card stays on its side with its edge
  // nearest the mark where it was relative to the mark, so that a card that grows neither runs from
  // the pointer nor covers the mark.
  std::optional<CardEdge> keep;
  if (cardPlace_ && cardPlace_->itemID == item.id)
    keep = CardEdge{cardPlace_->edge.above, cardPlace_->edge.y + (a.y - cardPlace_->mark.y)};
  cardPlace_ = CardPlace{item.id, a, place(*ui_, *cardPanel_, item.rects.front(), keep)};
}

Rect NorvLiveOverlay::cardArea(UserInterface& ui, Rect ax) {
  const Rect a = cocoaRect(ui, ax);
  std::optional<ScreenInfo> screen;
  for (auto& s : ui.screens())
    if (intersects(s.frame, a)) {
      screen = s;
      break;
    }
  if (!screen) screen = ui.mainScreen();
  return screen ? screen->visibleFrame : a;
}

void NorvLiveOverlay::position(UserInterface& ui, Panel& panel, Rect ax) { place(ui, panel, ax, std::nullopt); }

NorvLiveOverlay::CardEdge NorvLiveOverlay::place(UserInterface& ui, Panel& panel, Rect ax, std::optional<CardEdge> keep) {
  Size size = panel.contentView ? panel.contentView->fittingSize() : Size{panel.frame().width, panel.frame().height};
  const double w = size.width, h = size.height;
  const Rect a = cocoaRect(ui, ax);
  const Rect v = cardArea(ui, ax);
  const double x = std::max(v.x + edgeMargin, std::min(std::max(v.x + edgeMargin, a.x), v.maxX() - w - edgeMargin));
  bool above = false;
  double y;
  if (keep && !keep->above) {
    y = keep->y - h;
  } else if (keep && keep->y + h <= v.maxY() - edgeMargin) {
    above = true;
    y = keep->y;
  } else {
    y = a.y - cardGap - h;
    if (v.y + edgeMargin > y) {
      above = true;
      y = a.maxY() + cardGap;
    }
  }
  // Inside the visible frame, moved only as far as needed; a card taller than it keeps its top in view.
  y = std::min(std::max(y, v.y + edgeMargin), v.maxY() - edgeMargin - h);
  panel.setFrame(Rect{x, y, w, h}, true);
  return {above, above ? y : y + h};
}

}  // namespace norv
