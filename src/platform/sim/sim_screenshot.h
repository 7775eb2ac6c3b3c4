#pragma once
// The screenshot interface over simulated screens: each screen shows a picture (a PNG file named in
// the desktop description, or one drawn by the simulation). Answers on its own executor. A mode
// makes it hang or fail, so that the capture fallback can be reached on purpose.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/executor.h"
#include "platform/screenshot.h"

namespace norv {

struct SimScreenImage {
  std::uint32_t displayID = 0;
  Rect frame;                  // global points, top-left origin
  double pointPixelScale = 1;
  std::string pngPath;         // used when `image` is absent
  SharedImage image;
  // What the screen shows now (its windows and our panels drawn over the picture); used first when
  // set, the picture above when it answers nothing.
  std::function<std::optional<Image>()> live;
};

class SimScreenshotService final : public ScreenshotService {
 public:
  enum class Mode { Normal, NeverAnswer, FailContent, FailScreenshot, NoImage };

  SimScreenshotService(Executor& callbackQueue, std::vector<SimScreenImage> screens,
                       std::vector<ShareableWindow> windows = {});
  void setMode(Mode mode);
  int requests() const;

  void requestShareableContent(std::function<void(ShareableContentAnswer)> completion) override;
  void requestScreenshot(ScreenshotRequest request, std::function<void(ScreenshotAnswer)> completion) override;

 private:
  std::shared_ptr<const Image> pictureOf(std::size_t index, std::string& error);

  Executor& queue_;
  mutable std::mutex mutex_;
  std::vector<SimScreenImage> screens_;
  std::vector<ShareableWindow> windows_;
  Mode mode_ = Mode::Normal;
  int requests_ = 0;
};

}  // namespace norv
