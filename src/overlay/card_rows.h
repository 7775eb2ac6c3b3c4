#pragma once
// The rows of the suggestion card: a one-line row with an optional leading symbol, a row whose text
// wraps, and the row that shows a rewrite under way. Clickable rows act on the first click into the
// non-activating card panel, show their hover colour under the pointer and run their action on a
// mouse-up inside them that follows a mouse-down on them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui_views.h"

namespace norv {

class NorvCardRow final : public View {
 public:
  NorvCardRow(const std::u16string& title, const std::optional<std::string>& symbol, Color color,
              std::optional<Color> hover, FontWeight weight, double size = 13, double height = 30,
              std::function<void()> action = nullptr);

  std::function<void()> action;  // absent: the row is inert
  std::optional<Color> hoverColor;
  bool pressed = false;

  const std::shared_ptr<Label>& label() const { return label_; }
  const std::shared_ptr<SymbolImageView>& icon() const { return icon_; }  // null without one

  bool acceptsFirstMouse() const override { return true; }
  void mouseEntered(const MouseEvent&) override;
  void mouseExited(const MouseEvent&) override;
  void mouseDown(const MouseEvent&) override;
  void mouseUp(const MouseEvent& event) override;
  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  std::shared_ptr<Label> label_;
  std::shared_ptr<SymbolImageView> icon_;
};

class NorvCardOptionRow final : public View {
 public:
  NorvCardOptionRow(AttributedString text, double width, Color hover, std::function<void()> action);

  std::function<void()> action;
  Color hoverColor;
  bool pressed = false;

  const std::shared_ptr<Label>& label() const { return label_; }

  bool acceptsFirstMouse() const override { return true; }
  void mouseEntered(const MouseEvent&) override;
  void mouseExited(const MouseEvent&) override;
  void mouseDown(const MouseEvent&) override;
  void mouseUp(const MouseEvent& event) override;
  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  std::shared_ptr<Label> label_;
};

class NorvCardLoadingRow final : public View {
 public:
  NorvCardLoadingRow(const std::u16string& text, Color color);
  const std::shared_ptr<ProgressIndicator>& spinner() const { return spinner_; }
  const std::shared_ptr<Label>& label() const { return label_; }
  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  std::shared_ptr<ProgressIndicator> spinner_;
  std::shared_ptr<Label> label_;
};

// Whether a mouse event lies inside a view's bounds.
bool eventInside(const View& view, const MouseEvent& event);
// The tracking area over a clickable view's bounds that tells it of the pointer entering and leaving.
TrackingArea hoverArea(View* owner);

}  // namespace norv
