#include "overlay/card_palette.h"

#include "overlay/norv_live_overlay.h"

namespace norv {
namespace {
// A grey by white level; the scene model's colours are sRGB, where it is the same grey.
Color white(double level, double alpha) { return {level, level, level, alpha}; }
Color rgb(int r, int g, int b, double alpha) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }
}  // namespace

NorvToolbarPalette::NorvToolbarPalette(bool dark) {
  const Color amber = NorvLiveOverlay::hex(0xEDA220);
  if (dark) {
    surface = NorvLiveOverlay::hex(0x1F1F1F);
    border = white(1, 0.08);
    text = rgb(245, 245, 245, 0.92);
    muted = white(1, 0.64);
    hover = white(1, 0.08);
    pressed = white(1, 0.16);
    highlight = amber.withAlpha(0.28);
    accent = amber;
  } else {
    surface = white(1, 1);  // the system white
    border = rgb(15, 23, 42, 0.10);
    text = rgb(23, 23, 23, 0.95);
    muted = rgb(55, 53, 47, 0.65);
    hover = white(0, 0.04);
    pressed = white(0, 0.06);
    highlight = amber.withAlpha(0.16);
    accent = NorvLiveOverlay::hex(0xB7791F);
  }
  keycap = amber;
  keycapText = white(0, 0.80);
}

void NorvMarkView::draw(GraphicsContext& context, Rect) const {
  const Rect b = bounds();
  context.fillRoundedRect(b, 4.5, 4.5, NorvLiveOverlay::hex(0xEDA220));
  // A four-pointed spark in the 11 x 11 square at the centre.
  const double o = (b.width - 11) / 2;
  const Point c{o + 5.5, o + 5.5};
  Path p;
  p.moveTo({c.x, c.y - 4.5});
  p.quadCurveTo({c.x + 4.5, c.y}, {c.x + 0.9, c.y - 0.9});
  p.quadCurveTo({c.x, c.y + 4.5}, {c.x + 0.9, c.y + 0.9});
  p.quadCurveTo({c.x - 4.5, c.y}, {c.x - 0.9, c.y + 0.9});
  p.quadCurveTo({c.x, c.y - 4.5}, {c.x - 0.9, c.y - 0.9});
  p.close();
  context.fillPath(std::move(p), NorvLiveOverlay::hex(0x1A1A1A));
}

}  // namespace norv
