#pragma once
// An observer on the demo desktop in virtual time, with captured standard streams.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "core/json.h"
#include "observer/norv_observer.h"
#include "platform/sim/sim_desktop.h"

namespace norv::testing {

// Screen capture whose answers the test gives.
class FakeCapture final : public CaptureService {
 public:
  struct Request {
    Rect region;
    bool includeImage;
    std::function<void(CaptureOutcome)> completion;
  };
  std::vector<Request> requests;
  std::function<void(WarmUpOutcome)> warmUp;
  int warmUps = 0;
  bool permission = true;
  bool grantOnRequest = true;
  int permissionRequests = 0;

  void captureAndRecognize(Rect region, bool includeImage, std::function<void(CaptureOutcome)> completion) override;
  void warmUpRecognizer(std::function<void(WarmUpOutcome)> completion) override {
    ++warmUps;
    warmUp = std::move(completion);
  }
  bool hasScreenRecordingPermission() override { return permission; }
  bool requestScreenRecordingPermission() override {
    ++permissionRequests;
    if (grantOnRequest) permission = true;
    return permission;
  }
};

using Env = std::map<std::string, std::string>;

class ObserverHarness {
 public:
  explicit ObserverHarness(std::map<std::string, std::string> environment = {});
  ObserverHarness(std::initializer_list<std::pair<const std::string, std::string>> environment)
      : ObserverHarness(Env(environment)) {}
  // Makes the observer (the whole start-up runs). Configure `desktop` before.
  void start(std::vector<std::string> inputLines = {});
  void send(const std::string& line) { observer->handleIncomingText(line); }
  // Main-loop steps of 0.1 s.
  void steps(int n = 1);
  std::vector<Json> outJson() const;
  std::vector<std::string> outLines() const { return out.lines(); }
  std::vector<std::string> errLines() const { return err.lines(); }
  // Error reports written to standard error, parsed.
  std::vector<Json> errorReports() const;

  std::map<std::string, std::string> environment;
  VirtualClock clock;
  EventLoop loop{clock, true};
  ManualExecutor background;
  CapturedOutput out;
  CapturedOutput err;
  FakeCapture capture;
  std::shared_ptr<SimDesktop> desktop;
  std::unique_ptr<ScriptedLineReader> input;
  int exitStatus = -1;
  // A stop signal as the binary's handler records it.
  std::atomic<int> stopSignal{0};
  LiveCheckFactory makeLiveCheck;
  // Replaces the desktop's process runner (which answers osascript itself) when set before start().
  ProcessRunner* processes = nullptr;
  std::shared_ptr<NorvObserver> observer;
};

}  // namespace norv::testing
