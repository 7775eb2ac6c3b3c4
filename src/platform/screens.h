#pragma once
// Screens (bottom-left-origin frames, the primary first) and the pointer.
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace norv {

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<Rect> screenFrames() = 0;
  virtual std::optional<Rect> mainScreenFrame() = 0;
  // The pointer in bottom-left-origin screen coordinates.
  virtual Point pointerLocation() = 0;
};

}  // namespace norv
