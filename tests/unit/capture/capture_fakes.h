#pragma once
// Test doubles for the capture pipeline: a screenshot interface the test answers by hand, a process
// runner that plays the screenshot tool, a permission switch.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture/recognizer.h"
#include "platform/image.h"
#include "platform/linux/png_codec.h"
#include "platform/process.h"
#include "platform/screen_capture.h"
#include "platform/screenshot.h"

namespace norv::testing {

class FakeScreenshots final : public ScreenshotService {
 public:
  std::vector<std::function<void(ShareableContentAnswer)>> contentCalls;
  std::vector<ScreenshotRequest> shotRequests;
  std::vector<std::function<void(ScreenshotAnswer)>> shotCalls;

  void requestShareableContent(std::function<void(ShareableContentAnswer)> c) override { contentCalls.push_back(std::move(c)); }
  void requestScreenshot(ScreenshotRequest r, std::function<void(ScreenshotAnswer)> c) override {
    shotRequests.push_back(r);
    shotCalls.push_back(std::move(c));
  }
  void answerContent(std::size_t i, ShareableContent content) { contentCalls.at(i)({std::move(content), std::nullopt}); }
  void answerImage(std::size_t i, Image img) { shotCalls.at(i)({std::move(img), std::nullopt}); }
};

inline ShareableContent oneDisplay(Rect frame = {0, 0, 1440, 900}, double scale = 1) {
  ShareableContent c;
  c.displays.push_back({1, frame, scale});
  return c;
}

// Plays the screenshot tool: writes a picture of the requested size to the path argument.
class FakeToolRunner final : public ProcessRunner {
 public:
  struct Call {
    std::string path;
    std::vector<std::string> args;
    double timeout;
  };
  std::vector<Call> calls;
  int exitStatus = 0;
  bool launch = true;
  bool timeOut = false;
  bool writeFile = true;
  Image picture = Image::filled(40, 20, 255, 255, 255);
  std::function<void(const Call&)> during;  // runs while the "tool" runs

  ProcessResult run(const std::string& path, const std::vector<std::string>& args, double timeout) override {
    calls.push_back({path, args, timeout});
    if (during) during(calls.back());
    ProcessResult r;
    if (!launch) {
      r.error = "No such file or directory";
      return r;
    }
    r.launched = true;
    r.timedOut = timeOut;
    r.exitStatus = timeOut ? 9 : exitStatus;
    if (writeFile && !timeOut && exitStatus == 0 && !args.empty()) writePngFile(args.back(), picture);
    return r;
  }
};

// The libpng adapter, shared: it holds no state.
inline ImageCodec& pngCodec() {
  static LibpngImageCodec codec;
  return codec;
}

class FakeAccess final : public ScreenCaptureAccess {
 public:
  bool granted = true;
  int requests = 0;
  bool preflight() override { return granted; }
  bool request() override {
    ++requests;
    return granted;
  }
};

}  // namespace norv::testing
