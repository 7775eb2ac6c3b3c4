#include "overlay/card_rows.h"

#include <algorithm>

namespace norv {
namespace {
constexpr double kInset = 8;
constexpr double kIconWidth = 14;
}  // namespace

TrackingArea hoverArea(View* owner) {
  return {owner->bounds(),
          TrackingOption::MouseEnteredAndExited | TrackingOption::ActiveAlways | TrackingOption::InVisibleRect, owner};
}

bool eventInside(const View& view, const MouseEvent& event) {
  return view.bounds().contains(view.convertFromWindow(event.locationInWindow));
}

// ---- NorvCardRow ----

NorvCardRow::NorvCardRow(const std::u16string& title, const std::optional<std::string>& symbol, Color color,
                         std::optional<Color> hover, FontWeight weight, double size, double height,
                         std::function<void()> act)
    : action(std::move(act)), hoverColor(hover) {
  setWantsLayer(true);
  layer()->cornerRadius = 6;
  label_ = Label::oneLine(title, Font{size, weight}, color);
  addSubview(label_);
  if (symbol) icon_ = SymbolImageView::make(*symbol, color, 12, FontWeight::Regular);
  if (icon_) {
    icon_->fixedWidth = kIconWidth;
    addSubview(icon_);
  }
  fixedHeight = height;
  if (action) addTrackingArea(hoverArea(this));
}

void NorvCardRow::mouseEntered(const MouseEvent&) { layer()->backgroundColor = hoverColor; }

void NorvCardRow::mouseExited(const MouseEvent&) {
  layer()->backgroundColor.reset();
  pressed = false;
}

void NorvCardRow::mouseDown(const MouseEvent&) { pressed = static_cast<bool>(action); }

void NorvCardRow::mouseUp(const MouseEvent& event) {
  if (!pressed || !action || !eventInside(*this, event)) return;
  pressed = false;
  auto run = action;  // the action may release this row
  run();
}

Size NorvCardRow::measure(std::optional<double> width) const {
  const double lead = icon_ ? kInset + kIconWidth + kInset : kInset;
  const double natural = lead + label_->measure(std::nullopt).width + kInset;
  return {fixedWidth ? *fixedWidth : width.value_or(natural), fixedHeight.value_or(30)};
}

void NorvCardRow::layout() {
  const double h = frame.height;
  double lead = kInset;
  if (icon_) {
    const Size s = icon_->measure(std::nullopt);
    icon_->setFrame({kInset, (h - s.height) / 2, kIconWidth, s.height});
    lead = kInset + kIconWidth + kInset;
  }
  const Size natural = label_->measure(std::nullopt);
  const double w = std::max(0.0, std::min(natural.width, frame.width - kInset - lead));
  label_->setFrame({lead, (h - natural.height) / 2, w, natural.height});
}

// ---- NorvCardOptionRow ----

NorvCardOptionRow::NorvCardOptionRow(AttributedString text, double width, Color hover, std::function<void()> act)
    : action(std::move(act)), hoverColor(hover) {
  setWantsLayer(true);
  layer()->cornerRadius = 6;
  label_ = Label::wrapping(std::move(text), width - 2 * kInset);
  addSubview(label_);
  addTrackingArea(hoverArea(this));
}

void NorvCardOptionRow::mouseEntered(const MouseEvent&) { layer()->backgroundColor = hoverColor; }

void NorvCardOptionRow::mouseExited(const MouseEvent&) {
  layer()->backgroundColor.reset();
  pressed = false;
}

void NorvCardOptionRow::mouseDown(const MouseEvent&) { pressed = true; }

void NorvCardOptionRow::mouseUp(const MouseEvent& event) {
  if (!pressed || !eventInside(*this, event)) return;
  pressed = false;
  auto run = action;
  if (run) run();
}

Size NorvCardOptionRow::measure(std::optional<double> width) const {
  const double w = fixedWidth ? *fixedWidth : width.value_or(label_->preferredMaxLayoutWidth + 2 * kInset);
  return {w, fixedHeight.value_or(label_->measure(w - 2 * kInset).height + 12)};
}

void NorvCardOptionRow::layout() {
  label_->setFrame({kInset, 6, std::max(0.0, frame.width - 2 * kInset), std::max(0.0, frame.height - 12)});
}

// ---- NorvCardLoadingRow ----

NorvCardLoadingRow::NorvCardLoadingRow(const std::u16string& text, Color color) {
  spinner_ = std::make_shared<ProgressIndicator>();
  spinner_->controlSize = ProgressIndicator::ControlSize::Small;
  spinner_->fixedWidth = 14;
  spinner_->fixedHeight = 14;
  spinner_->startAnimation();
  label_ = Label::oneLine(text, Font{13, FontWeight::Regular}, color);
  addSubview(spinner_);
  addSubview(label_);
  fixedHeight = 30;
}

Size NorvCardLoadingRow::measure(std::optional<double> width) const {
  const double natural = kInset + 14 + kInset + label_->measure(std::nullopt).width;
  return {fixedWidth ? *fixedWidth : width.value_or(natural), fixedHeight.value_or(30)};
}

void NorvCardLoadingRow::layout() {
  spinner_->setFrame({kInset, (frame.height - 14) / 2, 14, 14});
  const Size s = label_->measure(std::nullopt);
  const double x = kInset + 14 + kInset;
  label_->setFrame({x, (frame.height - s.height) / 2, std::max(0.0, std::min(s.width, frame.width - x)), s.height});
}

}  // namespace norv
