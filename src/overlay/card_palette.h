#pragma once
// The card's colours for one appearance, and the small amber mark of the card's header.
#include "platform/ui_views.h"

namespace norv {

struct NorvToolbarPalette {
  explicit NorvToolbarPalette(bool dark);
  Color surface, border, text, muted, hover, pressed, highlight, accent, keycap, keycapText;
};

// 14 x 14 in the card's header: an amber rounded square with a dark glyph, the same in both
// appearances.
class NorvMarkView final : public CustomView {
 public:
  using CustomView::CustomView;
  bool isFlipped() const override { return true; }
  void draw(GraphicsContext& context, Rect dirty) const override;
};

}  // namespace norv
