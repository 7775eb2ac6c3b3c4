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

void View::setWantsLayer(bool wants) {
  wantsLayer_ = wants;
  if (wants && !layer_) {
    layer_ = std::make_shared<Layer>();
    layer_->frame = {0, 0, frame.width, frame.height};
  }
}

}  // namespace norv
