#pragma once
// What one screen shows, back to front, for a renderer: the screen's own picture, the windows of the
// applications with their titles and text, and this process's panels with their layers.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/ui.h"

namespace norv {

// Text laid out in fixed cells from `origin`, one cell per UTF-16 unit, a new line after "\n".
struct SceneText {
  std::u16string text;
  Point origin;  // top-left screen points
  double cellWidth = 8, cellHeight = 16;
  Rect clip;     // top-left screen points: the element's frame
};

struct SceneWindow {
  Rect frame;  // top-left screen points
  std::string title;
  std::vector<SceneText> texts;
  // A panel of this process: its content layer, in bottom-left coordinates of the panel.
  std::shared_ptr<const Layer> layer;
  // Its content view; a view with subviews is drawn as a view tree (top-left origin).
  std::shared_ptr<const View> view;
};

struct ScreenScene {
  Rect frame;                 // the screen, top-left screen points
  std::shared_ptr<const Image> background;  // the screen's picture, at any size
  std::vector<SceneWindow> windows;  // back to front
};

}  // namespace norv
