#pragma once
// The button of one assist action on the card: a keycap with the action's number (or else its
// symbol), then its label; the palette's hover colour under the pointer and its pressed colour while
// pressed; reports the pointer entering and leaving it, and runs its action when a click completes
// inside it.
#include <functional>
#include <memory>
#include <optional>

#include "livecheck/records.h"
#include "overlay/card_palette.h"
#include "platform/ui_views.h"

namespace norv {

class NorvToolbarButton final : public View {
 public:
  NorvToolbarButton(const NorvLiveCardAction& item, const NorvToolbarPalette& palette, std::function<void()> action);

  std::function<void(bool)> onHover;
  std::function<void()> action;
  NorvToolbarPalette palette;
  bool pressed = false;

  const std::shared_ptr<StackView>& stack() const { return stack_; }
  const std::shared_ptr<Label>& keycap() const { return keycap_; }              // null without a number
  const std::shared_ptr<SymbolImageView>& icon() const { return icon_; }        // null without one
  const std::shared_ptr<Label>& label() const { return label_; }

  bool acceptsFirstMouse() const override { return true; }
  void mouseEntered(const MouseEvent&) override;
  void mouseExited(const MouseEvent&) override;
  void mouseDown(const MouseEvent&) override;
  void mouseUp(const MouseEvent& event) override;
  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  std::shared_ptr<StackView> stack_;
  std::shared_ptr<Label> keycap_;
  std::shared_ptr<SymbolImageView> icon_;
  std::shared_ptr<Label> label_;
};

}  // namespace norv
