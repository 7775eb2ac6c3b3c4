#include "overlay/toolbar_button.h"

#include "core/text.h"
#include "overlay/card_rows.h"

namespace norv {

NorvToolbarButton::NorvToolbarButton(const NorvLiveCardAction& item, const NorvToolbarPalette& pal,
                                     std::function<void()> act)
    : action(std::move(act)), palette(pal) {
  setWantsLayer(true);
  layer()->cornerRadius = 6;
  const Color content = palette.text;
  stack_ = std::make_shared<StackView>(StackView::Orientation::Horizontal);
  stack_->alignment = StackView::Alignment::Center;
  stack_->spacing = 5;
  stack_->edgeInsets = {0, 8, 0, 8};
  if (item.number) {
    keycap_ = Label::oneLine(toUtf16(std::to_string(*item.number)), Font{9, FontWeight::Semibold}, palette.keycapText);
    keycap_->setWantsLayer(true);
    keycap_->layer()->backgroundColor = palette.keycap;
    keycap_->layer()->cornerRadius = 2.5;
    keycap_->layer()->masksToBounds = true;
    keycap_->fixedWidth = 13;
    keycap_->fixedHeight = 13;
    keycap_->centered = true;
    stack_->addArrangedSubview(keycap_);
  } else if (item.symbol) {
    icon_ = SymbolImageView::make(*item.symbol, content, 11.5, FontWeight::Regular);
    if (icon_) stack_->addArrangedSubview(icon_);
  }
  label_ = Label::oneLine(toUtf16(item.label), Font{12, FontWeight::Medium}, content);
  stack_->addArrangedSubview(label_);
  addSubview(stack_);
  fixedHeight = 30;
  addTrackingArea(hoverArea(this));
}

void NorvToolbarButton::mouseEntered(const MouseEvent&) {
  layer()->backgroundColor = palette.hover;
  if (auto hover = onHover) hover(true);
}

void NorvToolbarButton::mouseExited(const MouseEvent&) {
  layer()->backgroundColor.reset();
  pressed = false;
  if (auto hover = onHover) hover(false);
}

void NorvToolbarButton::mouseDown(const MouseEvent&) {
  pressed = true;
  layer()->backgroundColor = palette.pressed;
}

void NorvToolbarButton::mouseUp(const MouseEvent& event) {
  const bool inside = eventInside(*this, event);
  if (inside) layer()->backgroundColor = palette.hover;
  else layer()->backgroundColor.reset();
  if (!pressed || !inside) return;
  pressed = false;
  auto run = action;  // the action may release this button
  if (run) run();
}

Size NorvToolbarButton::measure(std::optional<double> width) const {
  Size s = stack_->measure(fixedWidth ? fixedWidth : width);
  return {s.width, fixedHeight.value_or(30)};
}

void NorvToolbarButton::layout() { stack_->setFrame(bounds()); }

}  // namespace norv
