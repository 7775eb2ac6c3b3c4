#pragma once
// NorvCapture: a rectangle of the screen to recognized lines of text. Two paths to a picture: the
// screenshot interface watched by a 3 s watchdog, and the external screenshot tool as fallback; the
// first path to finish answers, exactly once per request.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/capture_types.h"
#include "capture/delay_scheduler.h"
#include "platform/text_recognizer.h"
#include "core/clock.h"
#include "core/executor.h"
#include "core/io.h"
#include "core/private_paths.h"
#include "platform/image.h"
#include "platform/image_codec.h"
#include "platform/process.h"
#include "platform/screen_capture.h"
#include "platform/screenshot.h"

namespace norv {

// The shared state of one request. Every operation holds the lock for its whole duration.
class CaptureState {
 public:
  std::string stage() const;
  void setStage(std::string stage);
  // True for the first caller only: that caller delivers the result.
  bool markCompleted();
  bool isCompleted() const;

 private:
  mutable std::mutex mutex_;
  bool completed_ = false;
  std::string stage_ = "start";
};

struct NorvCaptureDeps {
  // Absent: no screenshot interface on this system; every capture uses the tool.
  ScreenshotService* screenshots = nullptr;
  ProcessRunner* processes = nullptr;
  std::shared_ptr<TextRecognizer> recognizer;
  // Absent: answers carry no picture and the tool's picture cannot be read.
  ImageCodec* images = nullptr;
  ScreenCaptureAccess* access = nullptr;  // absent: permission never granted
  Executor* background = nullptr;         // the global queue: fallback, recognition, warm-up
  DelayScheduler* delays = nullptr;       // the watchdog; posts to the same kind of queue
  const Clock* clock = nullptr;
  LineOutput* err = nullptr;              // debug lines
  std::map<std::string, std::string> environment;  // read on first use of each setting
  std::string toolPath = "/usr/sbin/screencapture";
  double toolTimeoutSeconds = 10;  // past it the tool is killed and the capture fails
  std::string tempRoot;            // empty: $TMPDIR when absolute, else /tmp
  PrivatePaths* privatePaths = nullptr;  // lists the fallback's folder while it exists (absent: none)
  int hostPid = 0;                 // windows of this process are left out of screenshots (0: none)
  // Captures in flight at once (0: no bound). Further ones wait their turn, in order, before their
  // screenshot and watchdog start, so pictures, engines and threads stay bounded under a burst.
  std::size_t maxInFlight = 0;
  // Draws the warm-up picture; absent function or result: it could not be drawn.
  std::function<std::optional<Image>()> warmUpImage;
};

class NorvCapture final : public CaptureService, public std::enable_shared_from_this<NorvCapture> {
 public:
  static constexpr double sckWatchdogDelay = 3.0;

  // Scheduled work holds the instance weakly: make it with std::make_shared. The binary makes one,
  // so its timed-out flag is the process-wide one.
  explicit NorvCapture(NorvCaptureDeps deps);

  void captureAndRecognize(Rect region, bool includeImage, std::function<void(CaptureOutcome)> completion) override;
  void warmUpRecognizer(std::function<void(WarmUpOutcome)> completion) override;
  bool hasScreenRecordingPermission() override;
  bool requestScreenRecordingPermission() override;

  // The steps, public for tests and benchmarks.
  std::variant<CaptureResult, CaptureError> recognizeText(const Image& image, bool includeImage,
                                                          std::int64_t captureMs);
  std::variant<Image, CaptureError> screencaptureFallback(Rect region);
  bool shouldSkipSCK();
  void markSCKTimedOut();
  bool sckTimedOut() const;
  void debugLog(std::string_view text);
  std::int64_t elapsedMs(TimeNs start) const;

 private:
  struct Request;
  using RequestPtr = std::shared_ptr<Request>;
  using ImageOrError = std::variant<Image, CaptureError>;

  void begin(const RequestPtr& req);
  void finishOnce(const RequestPtr& req, CaptureOutcome outcome);
  void runOCRStage(const RequestPtr& req, const Image& image, const char* via);
  void runCaptureFallback(const RequestPtr& req, const std::string& reason);
  void sckWatchdog(const RequestPtr& req);
  void handleScreenshotResult(const RequestPtr& req, ImageOrError result);
  void captureImage(const RequestPtr& req);
  void completeCapture(const RequestPtr& req, const ShareableContent& content);
  std::string tempRoot() const;

  NorvCaptureDeps deps_;
  std::once_flag debugOnce_, forceOnce_;
  bool debugEnabled_ = false;
  bool forceFallback_ = false;
  mutable std::mutex sckMutex_;
  bool sckTimedOut_ = false;
  std::mutex turnMutex_;
  std::size_t inFlight_ = 0;
  std::deque<RequestPtr> waitingTurn_;
};

// A recognizer box (normalized, bottom-left origin, sizes possibly negative) as a line box (top-left
// origin, absolute sizes).
Rect captureBoxFromRecognizer(Rect bb);

// Reading order: rows top to bottom (a line within 0.01 of the top of its row's first line joins
// that row), each row left to right. A strict ordering, unlike a pairwise tolerance comparator.
void sortReadingOrder(std::vector<CaptureLine>& lines);

// The tool's rectangle argument: "-R" and the smallest x, smallest y, absolute width and height,
// each truncated toward zero; absent when a value is not finite or not within 64-bit range.
std::optional<std::string> screencaptureRectArgument(Rect region);

// A random (version 4) UUID in upper-case text, from the kernel's random source; absent on failure.
std::optional<std::string> randomUuidText();

}  // namespace norv
