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
  position(*ui_, *cardPanel_, item.rects.front());
}

void NorvLiveOverlay::position(UserInterface& ui, Panel& panel, Rect ax) {
  Size size = panel.contentView ? panel.contentView->fittingSize() : Size{panel.frame().width, panel.frame().height};
  const double w = size.width, h = size.height;
  const Rect a = cocoaRect(ui, ax);
  std::optional<ScreenInfo> screen;
  for (auto& s : ui.screens())
    if (intersects(s.frame, a)) {
      screen = s;
      break;
    }
  if (!screen) screen = ui.mainScreen();
  const Rect v = screen ? screen->visibleFrame : a;
  const double x = std::max(v.x + edgeMargin, std::min(std::max(v.x + edgeMargin, a.x), v.maxX() - w - edgeMargin));
  double y = a.y - cardGap - h;
  if (v.y + edgeMargin > y) y = a.maxY() + cardGap;
  panel.setFrame({x, y, w, h}, true);
}

}  // namespace norv
