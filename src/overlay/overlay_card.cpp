// Opening and closing the card, the card's callbacks to the engine's, the assist section of an open
// card and the sentence highlight behind the marks.
#include <algorithm>
#include <limits>

#include "overlay/live_card.h"
#include "overlay/norv_live_overlay.h"

namespace norv {

void NorvLiveOverlay::openCard(const NorvLiveOverlayItem& given) {
  auto keep = shared_from_this();
  const NorvLiveOverlayItem item = given;  // the engine may replace the items from its callbacks
  closeCard();
  openID_ = item.id;
  candidate_.reset();
  if (onCardOpened) onCardOpened(item.id);
  cardPanel_ = makeCardPanel();
  auto panel = cardPanel_;
  installCard(item);
  panel->orderFrontRegardless();
  if (auto marks = underlineWindow_) drawUnderlines(*marks);
}

void NorvLiveOverlay::closeCard() {
  auto keep = shared_from_this();
  const bool wasOpen = openID_.has_value();
  openID_.reset();
  assist_.reset();
  highlight_.reset();
  cardPlace_.reset();
  if (auto panel = std::move(cardPanel_)) panel->orderOut();
  cardPanel_.reset();
  if (!wasOpen) return;
  if (auto marks = underlineWindow_) drawUnderlines(*marks);
  if (onCardClosed) onCardClosed();
}

void NorvLiveOverlay::installCard(const NorvLiveOverlayItem& item) {
  if (!cardPanel_) return;
  std::optional<NorvAssistState> state;
  if (assist_ && assist_->itemID == item.id) state = assist_->state;
  const double width = state ? assistCardWidth : cardWidth;
  // Never taller than the visible frame of its screen: the option rows that do not fit are left out.
  double maxHeight = std::numeric_limits<double>::infinity();
  if (!item.rects.empty()) maxHeight = std::max(0.0, cardArea(*ui_, item.rects.front()).height - 2 * edgeMargin);
  auto card = std::make_shared<NorvLiveCard>(item, isDark(), state, actions, headsUp, width, maxHeight);

  // Each holds the overlay weakly; the engine's callback is copied before the call, since the
  // engine may replace its callbacks from inside it.
  std::weak_ptr<NorvLiveOverlay> weak = weak_from_this();
  const std::string id = item.id;
  card->onApply = [weak, id](const std::u16string& replacement) {
    auto self = weak.lock();
    if (!self) return;
    self->closeCard();
    if (auto cb = self->onApply) cb(id, replacement);
  };
  card->onIgnore = [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    self->closeCard();
    if (auto cb = self->onIgnore) cb(id);
  };
  card->onTurnOff = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->closeCard();
    if (auto cb = self->onTurnOff) cb();
  };
  card->onAssist = [weak, id](const std::string& actionID) {
    auto self = weak.lock();
    if (!self) return;
    if (auto cb = self->onAssist) cb(id, actionID);
  };
  card->onActionHover = [weak, id](bool hovering) {
    if (auto self = weak.lock()) self->actionHover(id, hovering);
  };
  card->onApplyOption = [weak](std::size_t index) {
    auto self = weak.lock();
    if (!self) return;
    if (auto cb = self->onApplyAssist) cb(index);
    self->closeCard();
  };
  cardPanel_->contentView = std::move(card);  // a click in flight keeps the old card until it returns
  positionCard(item);
}

void NorvLiveOverlay::showAssist(const NorvAssistState& state, const std::string& itemId) {
  auto keep = shared_from_this();
  assist_ = Assist{itemId, state};
  if (openID_ != itemId) return;
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.id == itemId; });
  if (it == items_.end()) return;
  const NorvLiveOverlayItem item = *it;
  setSentenceHighlight(itemId);
  installCard(item);
}

void NorvLiveOverlay::setSentenceHighlight(const std::optional<std::string>& itemID) {
  if (!itemID) {
    if (!highlight_) return;
    highlight_.reset();
  } else {
    if (highlight_ && highlight_->itemID == *itemID) return;
    std::vector<Rect> rects = sentenceRects ? sentenceRects(*itemID) : std::vector<Rect>{};
    if (rects.empty()) highlight_.reset();
    else highlight_ = Highlight{*itemID, std::move(rects)};
  }
  if (auto marks = underlineWindow_) drawUnderlines(*marks);
}

void NorvLiveOverlay::actionHover(const std::string& itemID, bool hovering) {
  if (hovering) {
    setSentenceHighlight(itemID);
    return;
  }
  // While a rewrite belongs to the item its sentence stays lit.
  if (assist_ && assist_->itemID == itemID) return;
  setSentenceHighlight(std::nullopt);
}

}  // namespace norv
