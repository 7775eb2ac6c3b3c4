#include "platform/sim/sim_screenshot.h"

#include <condition_variable>

#include "core/text.h"
#include "platform/linux/png_codec.h"

namespace norv {

// ---- LoopScreenDrawer ----

struct LoopScreenDrawer::Pending {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<ScreenDrawing> result;
  bool abandoned = false;

  void answer(ScreenDrawing drawing) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (result) return;
      result = std::move(drawing);
    }
    answered.notify_all();
  }
  bool wanted() {
    std::lock_guard<std::mutex> lock(mutex);
    return !abandoned && !result;
  }
};

LoopScreenDrawer::LoopScreenDrawer(EventLoop& loop, std::function<ScreenDrawing()> draw, double timeoutSeconds)
    : loop_(&loop), draw_(std::move(draw)), timeoutSeconds_(timeoutSeconds), loopThread_(std::this_thread::get_id()) {}

ScreenDrawing LoopScreenDrawer::operator()() const {
  if (std::this_thread::get_id() == loopThread_) return draw_();
  return request().wait(std::chrono::nanoseconds(durationToNs(timeoutSeconds_)));
}

LoopScreenDrawer::Ticket LoopScreenDrawer::request() const {
  auto pending = std::make_shared<Pending>();
  const TimeNs deadline = loop_->nowNs() + durationToNs(timeoutSeconds_);
  const std::string late = "the screen could not be drawn within " + formatShortestDouble(timeoutSeconds_) +
                           " s: the main loop was busy";
  EventLoop* loop = loop_;
  loop_->postWorld(0, [pending, draw = draw_, deadline, late, loop] {
    if (!pending->wanted()) return;  // the caller stopped waiting: nobody needs the picture
    if (loop->nowNs() > deadline) {
      pending->answer(late);
      return;
    }
    pending->answer(draw());
  });
  return Ticket(std::move(pending));
}

LoopScreenDrawer::Ticket::~Ticket() {
  if (!pending_) return;
  std::lock_guard<std::mutex> lock(pending_->mutex);
  pending_->abandoned = true;
}

ScreenDrawing LoopScreenDrawer::Ticket::wait(std::chrono::nanoseconds bound) {
  std::unique_lock<std::mutex> lock(pending_->mutex);
  if (!pending_->answered.wait_for(lock, bound, [this] { return pending_->result.has_value(); })) {
    pending_->abandoned = true;
    return std::string("the screen could not be drawn in time: the main loop did not answer");
  }
  return std::move(*pending_->result);
}

// ---- SimScreenshotService ----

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

std::shared_ptr<const Image> SimScreenshotService::stillPictureOf(std::size_t index, std::string& error) {
  SimScreenImage& s = screens_[index];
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
  std::shared_ptr<const Image> picture;
  std::function<ScreenDrawing()> live;
  Rect frame;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (mode_ == Mode::NeverAnswer) return;
    if (mode_ == Mode::FailScreenshot) {
      error = "the simulated display server could not take the picture";
    } else if (mode_ != Mode::NoImage) {
      std::size_t i = 0;
      while (i < screens_.size() && screens_[i].displayID != request.displayID) ++i;
      if (i == screens_.size()) {
        error = "no display with that number";
      } else {
        frame = screens_[i].frame;
        if (screens_[i].live) live = screens_[i].live;
        else picture = stillPictureOf(i, error);
      }
    }
  }
  // A live drawing may wait for the main loop, which must then find nothing of ours held.
  if (live) {
    ScreenDrawing drawn = live();
    if (auto* image = std::get_if<Image>(&drawn)) picture = std::make_shared<const Image>(std::move(*image));
    else error = std::get<std::string>(drawn);
  }
  if (picture) {
    // The host has no windows on the simulated screens, so excluded windows have nothing to remove.
    const Rect area{frame.x + request.sourceRect.x, frame.y + request.sourceRect.y, request.sourceRect.width,
                    request.sourceRect.height};
    Image out = cropScreen(*picture, frame, area, request.width, request.height);
    if (out.valid()) {
      answer.image = std::move(out);
    } else {
      answer.error = "picture size out of range";
    }
  } else if (!error.empty()) {
    answer.error = error;
  }
  auto shared = std::make_shared<ScreenshotAnswer>(std::move(answer));
  queue_.post([completion = std::move(completion), shared] { completion(std::move(*shared)); });
}

}  // namespace norv
