#pragma once
// The suggestion card: the view the overlay puts into its card panel for one item. From top to
// bottom: the header, up to three suggestions (or the removal row), the assist section (action
// buttons, or the state of a sentence rewrite), an optional heads-up line and the footer with
// "Ignore" and "Turn off checking". Built once; a changed state builds a new card. What the user
// clicks comes back through the callbacks, which the creator installs after building it and which
// are read at the moment of each click. Main loop only.
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "livecheck/records.h"
#include "overlay/card_palette.h"
#include "overlay/overlay_items.h"
#include "platform/ui_views.h"

namespace norv {

class NorvLiveCard final : public View {
 public:
  NorvLiveCard(const NorvLiveOverlayItem& item, bool dark, const std::optional<NorvAssistState>& assist,
               const std::vector<NorvLiveCardAction>& actions, const std::optional<std::u16string>& headsUp,
               double width, double maxHeight = std::numeric_limits<double>::infinity());
  ~NorvLiveCard() override;

  // A suggestion row was clicked: the suggestion exactly as the item holds it.
  std::function<void(const std::u16string& replacement)> onApply;
  std::function<void()> onIgnore;
  std::function<void()> onTurnOff;
  // An assist action button was clicked: the action's id.
  std::function<void(const std::string& actionId)> onAssist;
  // A rewrite option was clicked: its index among the assist state's options.
  std::function<void(std::size_t index)> onApplyOption;
  // The pointer entered (true) or left (false) an assist action button.
  std::function<void(bool hovering)> onActionHover;

  // The vertical stack holding every row.
  std::shared_ptr<StackView> stack;

  static constexpr double rowHeight = 30;
  static constexpr double footerHeight = 28;

  // The header title: the item's reason when not empty, else by kind.
  static std::u16string title(const NorvLiveOverlayItem& item);
  // The colour of the item's marks.
  static Color markColor(const NorvLiveOverlayItem& item, bool dark);
  // One button per action, in order; a tap reports the action's id.
  static std::vector<std::shared_ptr<View>> actionRows(const std::vector<NorvLiveCardAction>& actions,
                                                       const NorvToolbarPalette& palette,
                                                       std::function<void(const std::string&)> onTap,
                                                       std::function<void(bool)> onHover);
  // `text` in 13 pt regular `color`, with each range inside the text in 13 pt semibold `accent`.
  static AttributedString highlighted(const std::u16string& text, const std::vector<NorvTextRange>& ranges,
                                      Color color, Color accent);

  Size fittingSize() const override;
  Size measure(std::optional<double> width) const override;
  void layout() override;

 private:
  void startCard(const NorvToolbarPalette& palette);
  void addHeader(Color dotColor, const std::u16string& title, const NorvToolbarPalette& palette, double width);
  void addRow(std::shared_ptr<View> view, double width);
  void addDivider(Color color, double width);
  void addFooter(const std::u16string& first, const std::string& symbol, const NorvToolbarPalette& palette,
                 double width, std::function<void()> action);
  static std::shared_ptr<View> sectionLabel(const std::u16string& text, Color color);
  static std::shared_ptr<View> messageLabel(const std::u16string& text, Color color, double width);
  void finishCard(double width);
  // Taller than `maxHeight`: the last option rows go until the card fits (or none is left).
  void fitHeight(double maxHeight);
  // A callback that reads the card's field `member` when it fires, and nothing once the card is gone.
  template <typename F, typename... Args>
  std::function<void()> bound(F NorvLiveCard::*member, Args... args);

  // The wrapping option rows (long suggestions, then rewrites), in stack order.
  std::vector<const View*> optionRows_;
  // Rows hold this weakly: a click after the card is gone does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace norv
