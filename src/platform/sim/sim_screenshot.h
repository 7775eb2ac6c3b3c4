#pragma once
// The screenshot interface over simulated screens: each screen shows a picture (a PNG file named in
// the desktop description, or one drawn by the simulation). Answers on its own executor. A mode
// makes it hang or fail, so that the capture fallback can be reached on purpose.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/event_loop.h"
#include "core/executor.h"
#include "platform/screenshot.h"

namespace norv {

// A screen as drawn now, or why it could not be drawn.
using ScreenDrawing = std::variant<Image, std::string>;

struct SimScreenImage {
  std::uint32_t displayID = 0;
  Rect frame;                  // global points, top-left origin
  double pointPixelScale = 1;
  std::string pngPath;         // used when `image` is absent
  SharedImage image;
  // What the screen shows now (its windows and our panels drawn over the picture). When set it is
  // the screen's only picture: a drawing that fails fails the screenshot, never falling back to the
  // picture above, which lacks the windows.
  std::function<ScreenDrawing()> live;
};

// Draws a scene that belongs to the main loop for callers on any thread. The loop's own thread draws
// at once; another thread hands the drawing to the loop's desktop schedule and waits for it, holding
// nothing. The loop draws only for a caller still waiting, within `timeoutSeconds` (loop time) of
// the request; past that the caller gets an error, so a busy loop fails a screenshot rather than
// letting it show something else.
class LoopScreenDrawer {
 public:
  class Ticket;

  LoopScreenDrawer(EventLoop& loop, std::function<ScreenDrawing()> draw, double timeoutSeconds = 1.0);
  // Blocks a caller off the loop's thread up to the time-out (real time).
  ScreenDrawing operator()() const;
  // Hands the drawing to the loop without waiting.
  Ticket request() const;

 private:
  struct Pending;
  EventLoop* loop_;
  std::function<ScreenDrawing()> draw_;
  double timeoutSeconds_;
  std::thread::id loopThread_;
};

class LoopScreenDrawer::Ticket {
 public:
  explicit Ticket(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
  Ticket(Ticket&&) = default;
  Ticket& operator=(Ticket&&) = default;
  // A ticket let go of unanswered tells the loop not to draw for it.
  ~Ticket();
  // The drawing, or an error once `bound` passes without it.
  ScreenDrawing wait(std::chrono::nanoseconds bound);

 private:
  std::shared_ptr<Pending> pending_;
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
  // The still picture of a screen without a live drawing; called with the lock held.
  std::shared_ptr<const Image> stillPictureOf(std::size_t index, std::string& error);

  Executor& queue_;
  mutable std::mutex mutex_;
  std::vector<SimScreenImage> screens_;
  std::vector<ShareableWindow> windows_;
  Mode mode_ = Mode::Normal;
  int requests_ = 0;
};

}  // namespace norv
