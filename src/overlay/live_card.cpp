#include "overlay/live_card.h"

#include "core/text.h"
#include "overlay/card_rows.h"
#include "overlay/norv_live_overlay.h"
#include "overlay/toolbar_button.h"

namespace norv {
namespace {

// A 1-pt line 8 pt in from both ends of its container.
class DividerView final : public View {
 public:
  explicit DividerView(Color color) : line_(std::make_shared<View>()) {
    line_->setWantsLayer(true);
    line_->layer()->backgroundColor = color;
    addSubview(line_);
    fixedHeight = 1;
  }
  const std::shared_ptr<View>& line() const { return line_; }
  void layout() override { line_->setFrame({8, (frame.height - 1) / 2, std::max(0.0, frame.width - 16), 1}); }

 private:
  std::shared_ptr<View> line_;
};

}  // namespace

template <typename F, typename... Args>
std::function<void()> NorvLiveCard::bound(F NorvLiveCard::*member, Args... args) {
  std::weak_ptr<int> alive = alive_;
  NorvLiveCard* self = this;
  return [alive, self, member, args...] {
    if (alive.expired()) return;
    auto callback = self->*member;  // a copy: the callback may release the card
    if (callback) callback(args...);
  };
}

NorvLiveCard::NorvLiveCard(const NorvLiveOverlayItem& item, bool dark, const std::optional<NorvAssistState>& assist,
                           const std::vector<NorvLiveCardAction>& actions,
                           const std::optional<std::u16string>& headsUp, double width, double maxHeight) {
  stack = std::make_shared<StackView>(StackView::Orientation::Vertical);
  const NorvToolbarPalette palette(dark);
  startCard(palette);
  const double inner = width - 12;
  addHeader(markColor(item, dark), title(item), palette, inner);

  // Suggestions: the first three. A blank one of an item that is no removal would be an untitled row
  // that deletes the words: it is not offered.
  std::vector<const std::u16string*> offered;
  for (const auto& s : item.suggestions) {
    if (offered.size() == 3) break;
    if (item.isRemoval() || !trimWhitespaceAndNewlines(s).empty()) offered.push_back(&s);
  }
  if (offered.empty() && !item.isHighlight()) {
    addRow(std::make_shared<NorvCardRow>(u"No suggestions", std::nullopt, palette.muted, std::nullopt,
                                         FontWeight::Regular, 13, rowHeight, nullptr),
           inner);
  }
  for (const std::u16string* offer : offered) {
    const std::u16string& s = *offer;
    auto apply = bound(&NorvLiveCard::onApply, s);
    if (!item.isRemoval() && s.size() > 28) {
      auto row = std::make_shared<NorvCardOptionRow>(AttributedString(s, {{13, FontWeight::Semibold}, palette.text}),
                                                     inner, palette.highlight, apply);
      optionRows_.push_back(row.get());
      addRow(std::move(row), inner);
    } else {
      const std::u16string rowTitle =
          item.isRemoval() ? u"Remove \u201C" + trimWhitespaceAndNewlines(item.original) + u"\u201D" : s;
      addRow(std::make_shared<NorvCardRow>(rowTitle, std::nullopt, palette.text, palette.highlight,
                                           FontWeight::Semibold, 13, rowHeight, apply),
             inner);
    }
  }

  // The assist section: the action buttons, or the state of a rewrite.
  if (!assist) {
    if (!actions.empty()) {
      addDivider(palette.border, inner);
      std::weak_ptr<int> alive = alive_;
      NorvLiveCard* self = this;
      auto onTap = [alive, self](const std::string& id) {
        if (alive.expired()) return;
        if (auto cb = self->onAssist) cb(id);
      };
      auto onHover = [alive, self](bool hovering) {
        if (alive.expired()) return;
        if (auto cb = self->onActionHover) cb(hovering);
      };
      for (auto& button : actionRows(actions, palette, onTap, onHover)) addRow(button, inner);
    }
  } else if (auto* loading = std::get_if<NorvAssistLoading>(&*assist)) {
    addDivider(palette.border, inner);
    addRow(sectionLabel(loading->title, palette.muted), inner);
    addRow(std::make_shared<NorvCardLoadingRow>(u"Writing\u2026", palette.muted), inner);
  } else if (auto* results = std::get_if<NorvAssistResults>(&*assist)) {
    addDivider(palette.border, inner);
    addRow(sectionLabel(results->title, palette.muted), inner);
    for (std::size_t i = 0; i < results->options.size(); ++i) {
      static const std::vector<NorvTextRange> none;
      const auto& ranges = i < results->ranges.size() ? results->ranges[i] : none;
      auto row = std::make_shared<NorvCardOptionRow>(highlighted(results->options[i], ranges, palette.text, palette.accent),
                                                     inner, palette.highlight, bound(&NorvLiveCard::onApplyOption, i));
      optionRows_.push_back(row.get());
      addRow(std::move(row), inner);
    }
  } else if (auto* failed = std::get_if<NorvAssistFailed>(&*assist)) {
    addDivider(palette.border, inner);
    addRow(sectionLabel(failed->title, palette.muted), inner);
    addRow(messageLabel(failed->message, palette.muted, inner), inner);
  }

  if (headsUp) {
    addDivider(palette.border, inner);
    addRow(std::make_shared<NorvCardRow>(*headsUp, std::nullopt, palette.muted, std::nullopt, FontWeight::Regular, 12,
                                         26, nullptr),
           inner);
  }
  addFooter(u"Ignore", "eye.slash", palette, inner, bound(&NorvLiveCard::onIgnore));
  finishCard(width);
  fitHeight(maxHeight);
}

NorvLiveCard::~NorvLiveCard() = default;

std::u16string NorvLiveCard::title(const NorvLiveOverlayItem& item) {
  if (item.reason && !item.reason->empty()) return *item.reason;
  if (item.kind == "spelling") return u"Spelling";
  if (item.kind == "grammar") return u"Grammar";
  if (item.kind == "suggestion") return u"Better wording";
  return u"Suggestion";
}

Color NorvLiveCard::markColor(const NorvLiveOverlayItem& item, bool dark) {
  return NorvLiveOverlay::highlightColor(item, dark).withAlpha(1);
}

std::vector<std::shared_ptr<View>> NorvLiveCard::actionRows(const std::vector<NorvLiveCardAction>& actions,
                                                            const NorvToolbarPalette& palette,
                                                            std::function<void(const std::string&)> onTap,
                                                            std::function<void(bool)> onHover) {
  std::vector<std::shared_ptr<View>> rows;
  for (const auto& a : actions) {
    auto button = std::make_shared<NorvToolbarButton>(a, palette, [onTap, id = a.id] {
      if (onTap) onTap(id);
    });
    button->onHover = onHover;
    rows.push_back(std::move(button));
  }
  return rows;
}

AttributedString NorvLiveCard::highlighted(const std::u16string& text, const std::vector<NorvTextRange>& ranges,
                                           Color color, Color accent) {
  AttributedString out(text, {{13, FontWeight::Regular}, color});
  const auto n = static_cast<std::int64_t>(text.size());
  for (const auto& r : ranges) {
    if (r.location < 0 || r.length < 0 || r.location > n || r.length > n - r.location) continue;
    out.setStyle(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length),
                 {{13, FontWeight::Semibold}, accent});
  }
  return out;
}

void NorvLiveCard::startCard(const NorvToolbarPalette& palette) {
  setWantsLayer(true);
  layer()->cornerRadius = 8;
  layer()->masksToBounds = true;
  layer()->borderWidth = 1;
  layer()->backgroundColor = palette.surface;
  layer()->borderColor = palette.border;
  stack->orientation = StackView::Orientation::Vertical;
  stack->alignment = StackView::Alignment::Leading;
  stack->spacing = 0;
  stack->edgeInsets = {6, 6, 6, 6};
}

void NorvLiveCard::addHeader(Color dotColor, const std::u16string& titleText, const NorvToolbarPalette& palette,
                             double width) {
  auto header = std::make_shared<StackView>(StackView::Orientation::Horizontal);
  header->spacing = 7;
  header->alignment = StackView::Alignment::Center;
  header->edgeInsets = {0, 8, 0, 8};
  header->fixedHeight = 30;
  auto dot = std::make_shared<View>();
  dot->setWantsLayer(true);
  dot->layer()->cornerRadius = 3.5;
  dot->layer()->backgroundColor = dotColor;
  dot->fixedWidth = 7;
  dot->fixedHeight = 7;
  auto spacer = std::make_shared<View>();
  spacer->horizontalHugging = 250;
  auto mark = std::make_shared<NorvMarkView>();
  mark->fixedWidth = 14;
  mark->fixedHeight = 14;
  header->addArrangedSubview(dot);
  header->addArrangedSubview(Label::oneLine(titleText, Font{12, FontWeight::Semibold}, palette.text));
  header->addArrangedSubview(spacer);
  header->addArrangedSubview(mark);
  addRow(header, width);
}

void NorvLiveCard::addRow(std::shared_ptr<View> view, double width) {
  view->fixedWidth = width;
  stack->addArrangedSubview(std::move(view));
}

void NorvLiveCard::addDivider(Color color, double width) {
  if (!stack->arrangedSubviews().empty()) stack->setCustomSpacing(5, stack->arrangedSubviews().back().get());
  auto divider = std::make_shared<DividerView>(color);
  View* raw = divider.get();
  addRow(std::move(divider), width);
  stack->setCustomSpacing(5, raw);
}

void NorvLiveCard::addFooter(const std::u16string& first, const std::string& symbol, const NorvToolbarPalette& palette,
                             double width, std::function<void()> action) {
  addDivider(palette.border, width);
  auto a = std::make_shared<NorvCardRow>(first, symbol, palette.muted, palette.hover, FontWeight::Regular, 12,
                                         footerHeight, std::move(action));
  a->fixedWidth = 96;
  auto b = std::make_shared<NorvCardRow>(u"Turn off checking", std::string("power"), palette.muted, palette.hover,
                                         FontWeight::Regular, 12, footerHeight, bound(&NorvLiveCard::onTurnOff));
  b->fixedWidth = width - 2 - 96;
  auto row = std::make_shared<StackView>(StackView::Orientation::Horizontal);
  row->spacing = 2;
  row->distribution = StackView::Distribution::Fill;
  row->addArrangedSubview(a);
  row->addArrangedSubview(b);
  addRow(row, width);
}

std::shared_ptr<View> NorvLiveCard::sectionLabel(const std::u16string& text, Color color) {
  auto box = std::make_shared<StackView>(StackView::Orientation::Vertical);
  box->alignment = StackView::Alignment::Leading;
  box->edgeInsets = {8, 8, 4, 8};
  box->addArrangedSubview(Label::oneLine(text, Font{11, FontWeight::Semibold}, color));
  return box;
}

std::shared_ptr<View> NorvLiveCard::messageLabel(const std::u16string& text, Color color, double width) {
  auto box = std::make_shared<StackView>(StackView::Orientation::Vertical);
  box->alignment = StackView::Alignment::Leading;
  box->edgeInsets = {4, 8, 4, 8};
  box->addArrangedSubview(
      Label::wrapping(AttributedString(text, {{12, FontWeight::Regular}, color}), width - 16));
  return box;
}

void NorvLiveCard::finishCard(double width) {
  addSubview(stack);
  fixedWidth = width;
  layoutSubtreeIfNeeded();
  setFrameSize(fittingSize());
}

void NorvLiveCard::fitHeight(double maxHeight) {
  if (frame.height <= maxHeight) return;
  while (!optionRows_.empty() && fittingSize().height > maxHeight) {
    stack->removeArrangedSubview(optionRows_.back());
    optionRows_.pop_back();
  }
  layoutSubtreeIfNeeded();
  setFrameSize(fittingSize());
}

Size NorvLiveCard::fittingSize() const { return measure(fixedWidth); }

Size NorvLiveCard::measure(std::optional<double> width) const {
  return stack->measure(fixedWidth ? fixedWidth : width);
}

void NorvLiveCard::layout() { stack->setFrame(bounds()); }

}  // namespace norv
