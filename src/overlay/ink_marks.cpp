// The ink marks: a hand-drawn band under every line fragment of an item, a strike-through over text a
// fix would delete, the sentence highlight, and the colours by kind and appearance.
#include <algorithm>

#include "overlay/norv_live_overlay.h"

namespace norv {

std::shared_ptr<ShapeLayer> NorvLiveOverlay::highlighter(Rect r, Color fill, NorvInkRandom& g,
                                                         std::shared_ptr<ShapeLayer> reuse) {
  auto layer = std::move(reuse);
  if (layer) {
    layer->removeAllSublayers();
    *layer = ShapeLayer{};  // a fresh band's state; the vectors and strings keep their room
  } else {
    layer = std::make_shared<ShapeLayer>();
  }
  const double y0 = r.y, y1 = y0 + markThickness, xL = r.x - 1, xR = r.maxX() + 1;
  const int n = std::max(2, static_cast<int>((xR - xL) / 14));
  Path& path = layer->path;
  path.elements.reserve(static_cast<std::size_t>(2 * n + 4));
  {
    double x = xL + g.next(0, 1);
    path.moveTo({x, y0 + g.next(-0.12, 0.12)});
  }
  for (int i = 1; i <= n; ++i) path.lineTo({xL + (xR - xL) * i / n, y0 + g.next(-0.12, 0.12)});
  {
    double x = xR - g.next(0, 1);
    path.quadCurveTo({x, y1 + g.next(-0.12, 0.12)}, {xR + 1, (y0 + y1) / 2});
  }
  for (int i = n - 1; i >= 0; --i) path.lineTo({xL + (xR - xL) * i / n, y1 + g.next(-0.12, 0.12)});
  path.quadCurveTo({xL + g.next(0, 1), y0}, {xL - 1, (y0 + y1) / 2});
  path.close();
  layer->fillColor = fill;
  layer->strokeColor.reset();
  return layer;
}

std::shared_ptr<ShapeLayer> NorvLiveOverlay::inkStrike(Rect r, Color stroke, NorvInkRandom& g) {
  const double midY = r.y + r.height / 2, midX = r.x + r.width / 2;
  const double ym = midY + g.next(-0.4, 0.4);
  const Point start{r.x - 1.5, ym + g.next(-0.6, 0.6)};
  const Point end{r.maxX() + 1.5, ym + g.next(-0.6, 0.6)};
  const Point control{midX, ym + g.next(-1, 1)};
  auto layer = std::make_shared<ShapeLayer>();
  layer->path.moveTo(start);
  layer->path.quadCurveTo(end, control);
  layer->fillColor.reset();
  layer->strokeColor = stroke;
  layer->lineWidth = 1.3;
  layer->lineCap = LineCap::Round;
  return layer;
}

Color NorvLiveOverlay::highlightColor(const NorvLiveOverlayItem& item, bool dark) {
  auto pick = [dark](std::uint32_t d, std::uint32_t l) { return hex(dark ? d : l); };
  if (!item.isHighlight()) return pick(0xF472B6, 0xDB2777);
  if (item.isStyle()) {
    const std::string category = item.category.value_or("");
    if (item.category && category == "passive-voice") return pick(0x4ADE80, 0x16A34A);
    if (item.category && category == "simpler-phrase") return pick(0xC084FC, 0x9333EA);
    if (item.category && category == "very-hard-sentence") return pick(0xF87171, 0xDC2626);
    if (item.category && category == "hard-sentence") return pick(0xFBBF24, 0xD97706);
    return hex(0xEDA220);
  }
  return pick(0x2DD4BF, 0x0D9488);
}

void NorvLiveOverlay::drawUnderlines(Panel& panel) {
  if (!panel.contentView || !panel.contentView->layer()) return;
  const auto& content = panel.contentView->layer();
  const Rect frame = panel.frame();
  const double ox = frame.x, oy = frame.y;
  const bool dark = isDark();
  drawnDark_ = dark;
  const Color strike = hex(dark ? 0xF9A8D4 : 0xBE185D);
  // cocoaRect with the screen height asked once for all bands.
  const double height = primaryHeight(*ui_);
  auto cocoa = [height](Rect ax) { return Rect{ax.x, height - ax.maxY(), ax.width, ax.height}; };
  ui_->beginTransaction(true);
  // The last drawing's bands are redrawn in place, and their lines rewritten.
  std::vector<std::shared_ptr<ShapeLayer>> spare;
  spare.reserve(lines_.size());
  for (auto& line : lines_) spare.push_back(std::static_pointer_cast<ShapeLayer>(std::move(line.layer)));  // all bands
  content->removeAllSublayers();
  std::size_t lineCount = 0;
  if (highlight_) {
    for (const Rect& rect : highlight_->rects) {
      const Rect c = cocoa(rect);
      auto layer = std::make_shared<Layer>();
      layer->frame = {c.x - ox - 2, c.y - oy - 1, c.width + 4, c.height + 2};
      layer->cornerRadius = 3;
      layer->backgroundColor = hex(0xEDA220).withAlpha(dark ? 0.24 : 0.20);
      content->addSublayer(layer);
    }
  }
  // Highlights first, each group in the items' order.
  std::vector<const NorvLiveOverlayItem*> ordered;
  ordered.reserve(items_.size());
  for (auto& item : items_)
    if (item.isHighlight()) ordered.push_back(&item);
  for (auto& item : items_)
    if (!item.isHighlight()) ordered.push_back(&item);
  const double alpha = dark ? 0.80 : 0.72;
  for (const auto* item : ordered) {
    const Color fill = highlightColor(*item, dark).withAlpha(alpha);
    const bool removal = item->isRemoval();
    for (std::size_t index = 0; index < item->rects.size(); ++index) {
      const Rect rect = item->rects[index];
      const Rect c = cocoa(rect);
      const Rect r{c.x - ox, c.y - oy, c.width, c.height};
      NorvInkRandom g(item->id, index);
      std::shared_ptr<ShapeLayer> reuse;
      if (!spare.empty()) {
        // Only a band nobody else holds: a caller that kept one sees it unchanged.
        if (spare.back().use_count() == 1) reuse = std::move(spare.back());
        spare.pop_back();
      }
      auto band = highlighter(r, fill, g, std::move(reuse));
      band->name = item->id;
      if (removal) band->addSublayer(inkStrike(r, strike, g));
      content->addSublayer(band);
      if (lineCount < lines_.size()) {
        Line& line = lines_[lineCount];
        line.itemID = item->id;
        line.rect = rect;
        line.layer = std::move(band);
      } else {
        lines_.push_back({item->id, rect, std::move(band)});
      }
      ++lineCount;
    }
  }
  lines_.resize(lineCount);
  applyVisibility(panel);
  ui_->commitTransaction();
}

}  // namespace norv
