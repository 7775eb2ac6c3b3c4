#pragma once
// The screenshot interface: the shareable content (displays and windows) and one picture of a
// rectangle of one display, leaving chosen windows out. Both answer once, on the interface's own
// queue, never inside the call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace norv {

struct ShareableDisplay {
  std::uint32_t displayID = 0;
  Rect frame;                   // global points, top-left origin of the primary screen
  double pointPixelScale = 1;   // pixels per point of a picture of this display
};

struct ShareableWindow {
  std::uint32_t windowID = 0;
  std::optional<int> ownerPid;  // absent: no owning application
};

struct ShareableContent {
  std::vector<ShareableDisplay> displays;  // in the system's order
  std::vector<ShareableWindow> windows;    // on-screen windows, desktop windows included
};

// Either, or neither (the interface answered with nothing).
struct ShareableContentAnswer {
  std::optional<ShareableContent> content;
  std::optional<std::string> error;  // description of the failure
};

struct ScreenshotRequest {
  std::uint32_t displayID = 0;
  std::vector<std::uint32_t> excludedWindowIDs;
  Rect sourceRect;  // points, relative to the display's top-left corner
  std::int64_t width = 1, height = 1;  // output pixels
  bool showsCursor = false;
};

struct ScreenshotAnswer {
  std::optional<Image> image;
  std::optional<std::string> error;
};

class ScreenshotService {
 public:
  virtual ~ScreenshotService() = default;
  virtual void requestShareableContent(std::function<void(ShareableContentAnswer)> completion) = 0;
  virtual void requestScreenshot(ScreenshotRequest request, std::function<void(ScreenshotAnswer)> completion) = 0;
};

}  // namespace norv
