#include "platform/ui.h"

#include <algorithm>

namespace norv {

Color Color::fromHex(std::uint32_t v, double alpha) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha};
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  layer->superlayer_ = weak_from_this();
  sublayers_.push_back(layer);
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& list = parent->sublayers_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }), list.end());
}

void Layer::removeAllSublayers() {
  for (auto& l : sublayers_) l->superlayer_.reset();
  sublayers_.clear();  // keeps the room for the next sublayers
}

View::~View() {
  for (auto& v : subviews_) v->superview_ = nullptr;
}

void View::addSubview(std::shared_ptr<View> view) {
  if (!view || view.get() == this) return;
  auto keep = view;
  keep->removeFromSuperview();
  keep->superview_ = this;
  subviews_.push_back(std::move(keep));
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  superview_ = nullptr;
  auto& list = parent->subviews_;
  // The erased pointer may be the last owner: move it out before the list shrinks.
  std::shared_ptr<View> self;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == this) {
      self = std::move(*it);
      list.erase(it);
      break;
    }
}

Rect View::frameInRoot() const {
  Rect r = frame;
  for (const View* v = superview_; v && v->superview_; v = v->superview_) {
    r.x += v->frame.x;
    r.y += v->frame.y;
  }
  if (!superview_) r.x = r.y = 0;
  return r;
}

Point View::convertFromWindow(Point window) const {
  const View* root = this;
  while (root->superview_) root = root->superview_;
  const Rect r = frameInRoot();
  return {window.x - r.x, (root->frame.height - window.y) - r.y};
}

Size View::measure(std::optional<double> width) const {
  return {fixedWidth ? *fixedWidth : width.value_or(0), fixedHeight.value_or(0)};
}

void View::setFrame(Rect rect) {
  frame = rect;
  if (layer_) layer_->frame = {0, 0, rect.width, rect.height};
}

void View::setFrameSize(Size size) {
  frame.width = size.width;
  frame.height = size.height;
  if (layer_) layer_->frame = {0, 0, size.width, size.height};
  layoutSubtreeIfNeeded();
}

void View::layoutSubtreeIfNeeded() {
  layout();
  for (auto& v : subviews_) v->layoutSubtreeIfNeeded();
}

void View::setWantsLayer(bool wants) {
  wantsLayer_ = wants;
  if (wants && !layer_) {
    layer_ = std::make_shared<Layer>();
    layer_->frame = {0, 0, frame.width, frame.height};
  }
}

}  // namespace norv
