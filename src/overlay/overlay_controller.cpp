// The overlay's controller: its two panels, showing and clearing marks.
#include <algorithm>

#include "overlay/norv_live_overlay.h"

namespace norv {

std::shared_ptr<NorvLiveOverlay> NorvLiveOverlay::create(EventLoop& loop, UserInterface& ui) {
  return std::shared_ptr<NorvLiveOverlay>(new NorvLiveOverlay(loop, ui));
}

NorvLiveOverlay::~NorvLiveOverlay() {
  if (hoverTimer_) hoverTimer_->invalidate();
}

LiveOverlayFactory makeNorvLiveOverlayFactory(EventLoop& loop, UserInterface& ui) {
  return [&loop, &ui]() -> std::shared_ptr<LiveOverlay> { return NorvLiveOverlay::create(loop, ui); };
}

void NorvLiveOverlay::prepareApp(UserInterface& ui) {
  if (pumpsEvents_.load()) return;
  ui.setActivationPolicy(ActivationPolicy::Prohibited);
  ui.finishLaunching();
  pumpsEvents_.store(true);
}

std::shared_ptr<Panel> NorvLiveOverlay::makeUnderlineWindow() {
  auto p = ui_->makePanel({}, WindowStyle::Borderless | WindowStyle::NonactivatingPanel, WindowBacking::Buffered, false);
  p->opaque = false;
  p->backgroundColor.reset();
  p->hasShadow = false;
  p->ignoresMouseEvents = true;  // clicks reach the application below
  p->animationBehavior = WindowAnimation::None;
  p->level = WindowLevel::Floating;
  p->releasedWhenClosed = false;
  p->hidesOnDeactivate = false;
  p->canHide = false;
  p->collectionBehavior = WindowCollection::CanJoinAllSpaces | WindowCollection::Transient |
                          WindowCollection::IgnoresCycle | WindowCollection::FullScreenAuxiliary;
  auto view = std::make_shared<View>(Rect{});
  view->setWantsLayer(true);
  p->contentView = std::move(view);
  return p;
}

std::shared_ptr<Panel> NorvLiveOverlay::makeCardPanel() {
  auto p = ui_->makePanel({}, WindowStyle::Borderless | WindowStyle::NonactivatingPanel, WindowBacking::Buffered, false);
  p->opaque = false;
  p->backgroundColor.reset();
  p->hasShadow = true;
  p->animationBehavior = WindowAnimation::None;
  p->level = WindowLevel::TornOffMenu;
  p->releasedWhenClosed = false;
  p->hidesOnDeactivate = false;
  p->becomesKeyOnlyIfNeeded = true;
  p->collectionBehavior = WindowCollection::CanJoinAllSpaces | WindowCollection::FullScreenAuxiliary |
                          WindowCollection::IgnoresCycle | WindowCollection::Transient;
  return p;
}

void NorvLiveOverlay::show(const std::vector<NorvLiveOverlayItem>& items, Rect frame, std::int32_t targetPID) {
  prepareApp(*ui_);
  items_ = items;
  targetPID_ = targetPID;
  if (!underlineWindow_) underlineWindow_ = makeUnderlineWindow();
  auto panel = underlineWindow_;  // held across the callbacks below
  if (!(panel->frame() == frame)) panel->setFrame(frame, false);
  drawUnderlines(*panel);
  panel->orderFrontRegardless();
  if (openID_) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.id == *openID_; });
    if (it == items_.end()) {
      closeCard();
    } else {
      positionCard(*it);
    }
  }
  startHover();
}

void NorvLiveOverlay::clear() {
  items_.clear();
  lines_.clear();
  hiddenItemIDs_.clear();
  targetWindow_.reset();
  closeCard();
  stopHover();
  if (auto panel = underlineWindow_) {
    panel->orderOut();
    ui_->beginTransaction(true);
    if (panel->contentView && panel->contentView->layer()) panel->contentView->layer()->removeAllSublayers();
    ui_->commitTransaction();
  }
}

void NorvLiveOverlay::discardWindow() {
  clear();
  if (auto panel = std::move(underlineWindow_)) panel->close();
  underlineWindow_.reset();
}

}  // namespace norv
