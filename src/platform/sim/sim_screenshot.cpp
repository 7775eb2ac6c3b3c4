#include "platform/sim/sim_screenshot.h"

#include "platform/linux/png_codec.h"

namespace norv {

SimScreenshotService::SimScreenshotService(Executor& callbackQueue, std::vector<SimScreenImage> screens,
                                           std::vector<ShareableWindow> windows)
    : queue_(callbackQueue), screens_(std::move(screens)), windows_(std::move(windows)) {}

void SimScreenshotService::setMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mode_ = mode;
}

int SimScreenshotService::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void SimScreenshotService::requestShareableContent(std::function<void(ShareableContentAnswer)> completion) {
  ShareableContentAnswer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_;
    if (mode_ == Mode::NeverAnswer) return;
    if (mode_ == Mode::FailContent) {
      answer.error = "the simulated display server refused the request";
    } else {
      ShareableContent content;
      for (const auto& s : screens_) content.displays.push_back({s.displayID, s.frame, s.pointPixelScale});
      content.windows = windows_;
      answer.content = std::move(content);
    }
  }
  queue_.post([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

std::shared_ptr<const Image> SimScreenshotService::pictureOf(std::size_t index, std::string& error) {
  SimScreenImage& s = screens_[index];
  if (s.live)
    if (auto now = s.live()) return std::make_shared<const Image>(std::move(*now));
  if (!s.image) {
    auto decoded = readPngFile(s.pngPath);
    if (auto* e = std::get_if<std::string>(&decoded)) {
      error = "screen picture unreadable: " + *e;
      return nullptr;
    }
    s.image = std::move(std::get<Image>(decoded));
  }
  auto picture = s.image.get();
  if (!picture) error = "the screen picture could not be drawn";
  return picture;
}

void SimScreenshotService::requestScreenshot(ScreenshotRequest request,
                                             std::function<void(ScreenshotAnswer)> completion) {
  ScreenshotAnswer answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == Mode::NeverAnswer) return;
    if (mode_ == Mode::FailScreenshot) {
      answer.error = "the simulated display server could not take the picture";
    } else if (mode_ != Mode::NoImage) {
      std::size_t i = 0;
      while (i < screens_.size() && screens_[i].displayID != request.displayID) ++i;
      if (i == screens_.size()) {
        answer.error = "no display with that number";
      } else if (std::string error; auto picture = pictureOf(i, error)) {
        // The picture holds no windows of its own, so excluded windows have nothing to remove.
        const Rect f = screens_[i].frame;
        const Rect area{f.x + request.sourceRect.x, f.y + request.sourceRect.y, request.sourceRect.width,
                        request.sourceRect.height};
        Image out = cropScreen(*picture, f, area, request.width, request.height);
        if (out.valid()) {
          answer.image = std::move(out);
        } else {
          answer.error = "picture size out of range";
        }
      } else {
        answer.error = error;
      }
    }
  }
  auto shared = std::make_shared<ScreenshotAnswer>(std::move(answer));
  queue_.post([completion = std::move(completion), shared] { completion(std::move(*shared)); });
}

}  // namespace norv
