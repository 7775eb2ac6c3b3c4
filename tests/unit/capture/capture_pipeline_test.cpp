// The capture pipeline in virtual time: the test answers the screenshot interface, steps the
// background queue and moves the clock, so each order of the watchdog race is played exactly.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/norv_capture.h"
#include "platform/linux/text_renderer.h"
#include "unit/capture/capture_fakes.h"

namespace norv {
namespace {

using testing::FakeAccess;
using testing::FakeScreenshots;
using testing::FakeToolRunner;
using testing::oneDisplay;

const CaptureError* errorOf(const CaptureOutcome& o) { return std::get_if<CaptureError>(&o); }
const CaptureResult* resultOf(const CaptureOutcome& o) { return std::get_if<CaptureResult>(&o); }

class CapturePipeline : public ::testing::Test {
 protected:
  VirtualClock clock;
  ManualExecutor background;
  ManualDelayScheduler delays{clock, background};
  FakeScreenshots shots;
  FakeToolRunner tool;  // its picture is 40 x 20; the screenshot interface's is 100 x 50
  std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
  FakeAccess access;
  CapturedOutput err;
  std::map<std::string, std::string> env{{"NORV_OBSERVER_DEBUG", "1"}};
  bool withScreenshots = true;
  std::size_t maxInFlight = 0;
  std::string tmp;
  std::shared_ptr<NorvCapture> capture;

  void SetUp() override {
    char name[] = "/tmp/norv-capture-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    tmp = name;
    recognizer->setOutcome(std::vector<TextObservation>{{Rect{0.1, 0.7, 0.5, 0.05}, TextCandidate{"hello", 0.5f}}});
  }
  void TearDown() override { std::filesystem::remove_all(tmp); }

  NorvCapture& make() {
    NorvCaptureDeps d;
    d.screenshots = withScreenshots ? &shots : nullptr;
    d.processes = &tool;
    d.recognizer = recognizer;
    d.images = &testing::pngCodec();
    d.warmUpImage = [] { return renderWarmUpImage(); };
    d.access = &access;
    d.background = &background;
    d.delays = &delays;
    d.clock = &clock;
    d.err = &err;
    d.environment = env;
    d.toolPath = "/opt/tool/screencapture";
    d.tempRoot = tmp;
    d.hostPid = 4242;
    d.maxInFlight = maxInFlight;
    capture = std::make_shared<NorvCapture>(d);
    return *capture;
  }
  std::shared_ptr<std::vector<CaptureOutcome>> start(Rect r = {10, 20, 100, 50}, bool image = false) {
    if (!capture) make();
    auto got = std::make_shared<std::vector<CaptureOutcome>>();
    capture->captureAndRecognize(r, image, [got](CaptureOutcome o) { got->push_back(std::move(o)); });
    return got;
  }
  Image sckImage() { return Image::filled(100, 50, 255, 255, 255); }
  bool logged(const std::string& text) {
    for (const auto& l : err.lines())
      if (l == "[NorvCapture] " + text) return true;
    return false;
  }
  std::size_t foldersLeft() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(tmp), {}));
  }
};

TEST_F(CapturePipeline, RejectedRegionsCompleteBeforeReturnWithoutWork) {
  const double nan = std::nan(""), inf = INFINITY;
  for (Rect r : {Rect{0, 0, 0.5, 10}, Rect{0, 0, 10, 0.99}, Rect{nan, 0, 10, 10}, Rect{0, inf, 10, 10},
                 Rect{0, 0, inf, 10}, Rect{0, 0, 10, nan}}) {
    auto got = start(r);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(errorOf(got->at(0))->message(), "invalid capture region: width/height must be >= 1");
  }
  access.granted = false;
  auto got = start({0, 0, -5, 10});  // a negative size is accepted; the permission stops it
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(errorOf(got->at(0))->code(), "CAPTURE_PERMISSION_MISSING");
  EXPECT_EQ(access.requests, 0);  // never prompts
  EXPECT_TRUE(shots.contentCalls.empty());
  EXPECT_EQ(background.pending(), 0u);
  EXPECT_EQ(delays.pending(), 0u);
}

TEST_F(CapturePipeline, ScreenshotPathDeliversOnceAndWatchdogStandsDown) {
  auto got = start({10, 20, 100, 50}, true);
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(logged("fetching shareable content"));
  ShareableContent content = oneDisplay({0, 0, 1440, 900}, 2.0);
  content.windows = {{7, 4242}, {8, 99}, {9, std::nullopt}};
  shots.answerContent(0, content);
  ASSERT_EQ(shots.shotRequests.size(), 1u);
  const ScreenshotRequest& req = shots.shotRequests[0];
  EXPECT_EQ(req.sourceRect, (Rect{10, 20, 100, 50}));
  EXPECT_EQ(req.width, 200);
  EXPECT_EQ(req.height, 100);
  EXPECT_FALSE(req.showsCursor);
  EXPECT_EQ(req.excludedWindowIDs, std::vector<std::uint32_t>{7});  // only the host's windows
  EXPECT_TRUE(logged("capturing via SCScreenshotManager display=1 local=(10, 20, 100, 50)"));

  clock.advanceTo(clock.nowNs() + 250'700'000);  // 250.7 ms of capture
  shots.answerImage(0, sckImage());
  EXPECT_TRUE(got->empty());  // recognition runs on the background queue
  recognizer->setOnRecognize([&](const Image&) { clock.advanceTo(clock.nowNs() + 40'000'000); });
  background.runAll();
  ASSERT_EQ(got->size(), 1u);
  const CaptureResult* r = resultOf(got->at(0));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->text, "hello");
  EXPECT_EQ(r->imageWidth, 100);
  EXPECT_EQ(r->captureMs, 250);
  EXPECT_EQ(r->ocrMs, 40);
  EXPECT_TRUE(r->imageBase64.has_value());
  EXPECT_TRUE(logged("capture+ocr completed via ScreenCaptureKit capture=250ms ocr=40ms"));

  delays.advanceBy(3.0);
  background.runAll();
  EXPECT_EQ(got->size(), 1u);
  EXPECT_FALSE(capture->sckTimedOut());
  EXPECT_TRUE(tool.calls.empty());
}

TEST_F(CapturePipeline, ImageAt2_9sWithSlowRecognitionKeepsWatchdogQuiet) {
  auto got = start();
  shots.answerContent(0, oneDisplay());
  delays.advanceBy(2.9);
  shots.answerImage(0, sckImage());
  delays.advanceBy(0.1);                  // the watchdog comes due while recognition waits
  EXPECT_EQ(background.pending(), 2u);    // recognition, then the watchdog
  background.runAt(1);                    // the watchdog first: it finds stage "ocr"
  background.runAll();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(resultOf(got->at(0))->imageWidth, 100);
  EXPECT_FALSE(capture->sckTimedOut());
  EXPECT_TRUE(tool.calls.empty());
}

TEST_F(CapturePipeline, HungInterfaceFallsBackAtThreeSecondsAndForEverAfter) {
  auto got = start({100.7, 50.2, 300.9, 80.5});
  delays.advanceBy(2.999);
  EXPECT_EQ(background.pending(), 0u);  // not before its delay
  shots.answerContent(0, oneDisplay());  // reaches "screenshot", then hangs there
  delays.advanceBy(0.001);
  background.runAll();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(resultOf(got->at(0))->imageWidth, 40);
  EXPECT_TRUE(logged("screencapture fallback (ScreenCaptureKit timed out at stage: screenshot)"));
  EXPECT_TRUE(capture->sckTimedOut());
  ASSERT_EQ(tool.calls.size(), 1u);
  EXPECT_EQ(tool.calls[0].path, "/opt/tool/screencapture");
  EXPECT_EQ(tool.calls[0].args[0], "-x");
  EXPECT_EQ(tool.calls[0].args[1], "-R100,50,300,80");
  EXPECT_EQ(foldersLeft(), 0u);

  // The late image of the first request is dropped before any work.
  shots.answerImage(0, sckImage());
  EXPECT_EQ(background.pending(), 0u);

  auto second = start();
  EXPECT_EQ(shots.contentCalls.size(), 1u);  // the interface is skipped
  EXPECT_EQ(delays.pending(), 0u);           // and no watchdog is armed
  background.runAll();
  ASSERT_EQ(second->size(), 1u);
  EXPECT_TRUE(logged("screencapture fallback (ScreenCaptureKit previously timed out in this process)"));
}

// Both orders of a late screenshot against the watchdog's fallback: the first to finish answers.
TEST_F(CapturePipeline, LateScreenshotRacesWatchdogFallback) {
  for (bool screenshotFirst : {false, true}) {
    SCOPED_TRACE(screenshotFirst);
    capture.reset();
    tool.calls.clear();
    shots = FakeScreenshots{};
    auto got = start();
    shots.answerContent(0, oneDisplay());
    tool.during = [&](const FakeToolRunner::Call&) {
      shots.answerImage(0, sckImage());  // arrives while the tool runs: not yet completed
      if (screenshotFirst) background.runAll();
    };
    delays.advanceBy(3.0);
    background.runAll();
    tool.during = nullptr;
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(resultOf(got->at(0))->imageWidth, screenshotFirst ? 100 : 40);
    EXPECT_TRUE(capture->sckTimedOut());
  }
  EXPECT_EQ(recognizer->calls(), 3);  // dropped work still ran: 1 + 2 recognitions
}

TEST_F(CapturePipeline, EarlyFailureThenWatchdogRunsSecondFallbackFirstFinisherWins) {
  auto got = start();
  shots.answerContent(0, oneDisplay());
  delays.advanceBy(1.0);
  shots.shotCalls[0]({std::nullopt, std::string("display asleep")});
  delays.advanceBy(2.0);
  ASSERT_EQ(background.pending(), 2u);  // the failure's fallback (not yet run), then the watchdog
  background.runAt(1);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_TRUE(capture->sckTimedOut());
  EXPECT_TRUE(logged("screencapture fallback (ScreenCaptureKit timed out at stage: screenshot)"));
  background.runAll();  // the queued fallback sees the request completed and does nothing
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(tool.calls.size(), 1u);
}

TEST_F(CapturePipeline, FailureMessagesNestAsBuilt) {
  struct Case {
    std::string name;
    std::function<void()> play;
    std::string message;
  };
  const std::string tail = "; fallback failed: screen capture failed: screencapture exited with status 1";
  std::vector<Case> cases = {
      {"no image", [&] { shots.shotCalls[0]({}); },
       "screen capture failed: ScreenCaptureKit failed: screen capture failed: SCScreenshotManager returned no image" + tail},
      {"watchdog", [&] { delays.advanceBy(3.0); },
       "screen capture failed: ScreenCaptureKit timed out at stage: screenshot" + tail},
  };
  tool.exitStatus = 1;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.reset();
    shots = FakeScreenshots{};
    auto got = start();
    shots.answerContent(0, oneDisplay());
    c.play();
    background.runAll();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(errorOf(got->at(0))->message(), c.message);
    EXPECT_EQ(foldersLeft(), 0u);
  }
  // Shareable content failing, with and without a description.
  capture.reset();
  shots = FakeScreenshots{};
  auto got = start();
  shots.contentCalls[0]({std::nullopt, std::string("denied")});
  shots.contentCalls.clear();
  background.runAll();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(errorOf(got->at(0))->message(),
            "screen capture failed: ScreenCaptureKit failed: screen capture failed: shareable content unavailable: denied" + tail);
  got = start();
  shots.contentCalls[0]({});
  background.runAll();
  EXPECT_EQ(errorOf(got->at(0))->detail,
            "ScreenCaptureKit failed: screen capture failed: shareable content unavailable" + tail);
}

TEST_F(CapturePipeline, DisplayLookupAndClipping) {
  const ShareableDisplay a{1, {0, 0, 1000, 800}, 1}, b{2, {1000, 0, 800, 600}, 1}, c{3, {1800, 0, 500, 500}, 2};
  struct Case {
    Rect region;
    std::optional<std::uint32_t> display;  // absent: invalidRegion
    Rect local;
    std::int64_t width = 0;
    std::string error = {};
  };
  std::vector<Case> cases = {
      {{1000, 10, 50, 50}, 2, {0, 10, 50, 50}, 50},                 // on A's right edge: taken on B
      {{900, 100, 300, 20}, 1, {900, 100, 100, 20}, 100},           // 200 points beyond A are cut off
      {{999.5, 100, 10, 20}, std::nullopt, {}, 0, "region does not overlap the display"},  // 0.5 point
      {{1500, 700, 600, 10}, std::nullopt, {}, 0, "region is not on any display"},
      {{900, -50, 1000, 60}, 1, {900, 0, 100, 10}, 100},            // origin on none: first overlapped
      {{1700, -50, 200, 60}, 2, {700, 0, 100, 10}, 100},            // overlaps B and C: B, the earlier
      {{1900, 10, 100.5, 40.25}, 3, {100, 10, 100.5, 40.25}, 201},  // scale 2, truncated
      {{1200, 10, -50, 20}, 2, {200, 10, 50, 20}, 50},              // keeps its origin, extends right
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.region.x << "," << k.region.y);
    capture.reset();
    shots = FakeScreenshots{};
    tool.calls.clear();
    auto got = start(k.region);
    ShareableContent content;
    content.displays = {a, b, c};
    shots.answerContent(0, content);
    if (!k.display) {
      ASSERT_EQ(got->size(), 1u);  // at once, on the callback thread, with no fallback
      EXPECT_EQ(errorOf(got->at(0))->detail, k.error);
      background.runAll();
      EXPECT_TRUE(tool.calls.empty());
      continue;
    }
    ASSERT_EQ(shots.shotRequests.size(), 1u);
    EXPECT_EQ(shots.shotRequests[0].displayID, *k.display);
    EXPECT_EQ(shots.shotRequests[0].sourceRect, k.local);
    EXPECT_EQ(shots.shotRequests[0].width, k.width);
  }
}

TEST_F(CapturePipeline, ScaleBelowOneCountsAsOne) {
  auto got = start({0, 0, 100, 40});
  shots.answerContent(0, oneDisplay({0, 0, 500, 500}, 0.5));
  EXPECT_EQ(shots.shotRequests.at(0).width, 100);
  EXPECT_EQ(shots.shotRequests.at(0).height, 40);
}

TEST_F(CapturePipeline, PathChoiceWithoutInterfaceOrWithForceSetting) {
  struct Case {
    bool screenshots;
    std::string force;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {false, "1", "ScreenCaptureKit screenshot API requires macOS 14 or later"},
           {true, "1", "ScreenCaptureKit previously timed out in this process"},
       }) {
    withScreenshots = c.screenshots;
    env["NORV_OBSERVER_FORCE_CAPTURE_FALLBACK"] = c.force;
    make();
    err.clear();
    auto got = start();
    EXPECT_TRUE(got->empty());  // off the caller's thread
    EXPECT_EQ(delays.pending(), 0u);
    background.runAll();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(resultOf(got->at(0))->imageWidth, 40);
    EXPECT_TRUE(logged("screencapture fallback (" + c.reason + ")"));
    EXPECT_TRUE(shots.contentCalls.empty());
    EXPECT_FALSE(capture->sckTimedOut());
  }
}

TEST_F(CapturePipeline, SettingsTakeOnlyExactlyOneAndAreReadOnce) {
  for (const char* v : {"true", "yes", " 1", "01", "", "1 "}) {
    env = {{"NORV_OBSERVER_DEBUG", v}, {"NORV_OBSERVER_FORCE_CAPTURE_FALLBACK", v}};
    make();
    err.clear();
    EXPECT_FALSE(capture->shouldSkipSCK()) << v;
    capture->debugLog("x");
    EXPECT_TRUE(err.text().empty()) << v;
  }
  env = {{"NORV_OBSERVER_DEBUG", "1"}};
  make();
  err.clear();
  capture->debugLog("line\nNORV_OBSERVER_ERROR {}");
  EXPECT_EQ(err.text(), "[NorvCapture] line\\nNORV_OBSERVER_ERROR {}\n");  // one line, escaped
}

TEST_F(CapturePipeline, ToolFailuresBecomeCaptureFailedAndLeaveNoFolder) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string detail;
  };
  std::vector<Case> cases = {
      {"exit 2", [&] { tool.exitStatus = 2; }, "screencapture exited with status 2"},
      {"no file", [&] { tool.writeFile = false; }, "screencapture produced no readable image"},
      {"launch", [&] { tool.launch = false; }, "screencapture launch failed: No such file or directory"},
      {"time-out", [&] { tool.timeOut = true; }, "screencapture timed out after 10 s"},
      {"not a png", [&] {
         tool.writeFile = false;
         tool.during = [](const FakeToolRunner::Call& c) { FILE* f = fopen(c.args.back().c_str(), "w"); fputs("GIF89a", f); fclose(f); };
       }, "screencapture produced no readable image"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool = FakeToolRunner{};
    c.arrange();
    make();
    auto result = capture->screencaptureFallback({0, 0, 10, 10});
    ASSERT_TRUE(std::holds_alternative<CaptureError>(result));
    EXPECT_EQ(std::get<CaptureError>(result).message(), "screen capture failed: " + c.detail);
    EXPECT_EQ(foldersLeft(), 0u);
  }
}

TEST_F(CapturePipeline, FallbackFolderIsPrivateFreshAndRemoved) {
  std::vector<std::string> seen;
  tool.during = [&](const FakeToolRunner::Call& c) {
    auto dir = std::filesystem::path(c.args.back()).parent_path();
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir.parent_path(), std::filesystem::path(tmp));
    seen.push_back(dir.filename());
    EXPECT_EQ(std::filesystem::path(c.args.back()).filename(), "capture.png");
  };
  make();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(std::holds_alternative<Image>(capture->screencaptureFallback({0, 0, 40, 20})));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[0].rfind("norv-capture-", 0), 0u);
  EXPECT_EQ(seen[0].size(), 13u + 36u);
  EXPECT_EQ(foldersLeft(), 0u);
}

TEST_F(CapturePipeline, FallbackMakesAMissingTemporaryFolderWithItsParents) {
  const std::string root = tmp;
  tmp = root + "/not/yet";
  make();
  tmp = root;
  EXPECT_TRUE(std::holds_alternative<Image>(capture->screencaptureFallback({0, 0, 40, 20})));
  EXPECT_TRUE(std::filesystem::is_empty(root + "/not/yet"));
  // A temporary folder that is a file cannot hold ours: a clean failure.
  { std::ofstream(root + "/file") << "x"; }
  tmp = root + "/file/below";
  make();
  tmp = root;
  auto result = capture->screencaptureFallback({0, 0, 40, 20});
  ASSERT_TRUE(std::holds_alternative<CaptureError>(result));
  EXPECT_EQ(std::get<CaptureError>(result).message(),
            "screen capture failed: fallback temp dir unavailable: Not a directory");
}

TEST_F(CapturePipeline, ExitDuringTheToolRemovesItsFolderAndLaterFallbacksMakeNone) {
  PrivatePaths paths;
  NorvCaptureDeps d;
  d.processes = &tool;
  d.background = &background;
  d.delays = &delays;
  d.clock = &clock;
  d.recognizer = recognizer;
  d.tempRoot = tmp;
  d.privatePaths = &paths;
  capture = std::make_shared<NorvCapture>(d);
  std::size_t listed = 0;
  tool.during = [&](const FakeToolRunner::Call&) {
    listed = paths.size();
    paths.removeAll();  // the exit path, while the tool runs
    EXPECT_EQ(foldersLeft(), 0u);
  };
  auto result = capture->screencaptureFallback({0, 0, 40, 20});
  EXPECT_EQ(listed, 1u);
  ASSERT_TRUE(std::holds_alternative<CaptureError>(result));
  tool.during = nullptr;
  result = capture->screencaptureFallback({0, 0, 40, 20});
  ASSERT_TRUE(std::holds_alternative<CaptureError>(result));
  EXPECT_EQ(std::get<CaptureError>(result).message(),
            "screen capture failed: fallback temp dir unavailable: the process is ending");
  EXPECT_EQ(foldersLeft(), 0u);
  EXPECT_EQ(paths.size(), 0u);
}

TEST_F(CapturePipeline, SeveralRequestsInFlightEachAnsweredOnce) {
  auto a = start();  // screenshot image
  auto b = start();  // screenshot failure, fallback
  auto c = start();  // hangs: watchdog
  shots.answerContent(0, oneDisplay());
  shots.answerContent(1, oneDisplay());
  shots.answerImage(0, sckImage());
  shots.shotCalls[1]({std::nullopt, std::string("boom")});
  delays.advanceBy(3.0);
  background.runAll();
  for (auto* got : {a.get(), b.get(), c.get()}) ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(resultOf(a->at(0))->imageWidth, 100);
  EXPECT_EQ(resultOf(b->at(0))->imageWidth, 40);
  EXPECT_EQ(resultOf(c->at(0))->imageWidth, 40);
}

// With a bound on captures in flight, the rest wait their turn before their screenshot and watchdog
// start; each finished capture (whichever path) hands its turn to the oldest waiting one.
TEST_F(CapturePipeline, CapturesBeyondTheBoundWaitTheirTurnAndAreEachAnsweredOnce) {
  maxInFlight = 2;
  std::vector<std::shared_ptr<std::vector<CaptureOutcome>>> got;
  for (int i = 0; i < 5; ++i) got.push_back(start());
  EXPECT_EQ(shots.contentCalls.size(), 2u);
  EXPECT_EQ(delays.pending(), 2u) << "no watchdog for a capture still waiting";
  shots.answerContent(0, oneDisplay());
  shots.answerImage(0, sckImage());
  background.runAll();  // the first is recognized; the third starts
  ASSERT_EQ(got[0]->size(), 1u);
  EXPECT_EQ(shots.contentCalls.size(), 3u);
  shots.answerContent(1, {});  // no display there: answered with its error at once
  background.runAll();
  ASSERT_EQ(got[1]->size(), 1u);
  EXPECT_EQ(shots.contentCalls.size(), 4u);
  delays.advanceBy(3.0);  // the third and fourth hang: their watchdogs run the tool
  background.runAll();
  EXPECT_EQ(shots.contentCalls.size(), 4u) << "after a time-out the last one skips the interface";
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i]->size(), 1u) << i;
  EXPECT_EQ(recognizer->calls(), 4) << "all but the one with no display";
}

TEST_F(CapturePipeline, RecognitionFailureIsOcrFailed) {
  recognizer->setOutcome(std::string("engine broke"));
  auto got = start();
  shots.answerContent(0, oneDisplay());
  shots.answerImage(0, sckImage());
  background.runAll();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(errorOf(got->at(0))->message(), "text recognition failed: engine broke");
}

TEST_F(CapturePipeline, WarmUpReportsMillisecondsOrTheFailure) {
  make();
  recognizer->setOnRecognize([&](const Image& img) {
    EXPECT_EQ(img.width, 192);
    clock.advanceTo(clock.nowNs() + 123'900'000);
  });
  std::vector<WarmUpOutcome> got;
  capture->warmUpRecognizer([&](WarmUpOutcome o) { got.push_back(o); });
  EXPECT_TRUE(got.empty());
  background.runAll();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(got[0]), 123);
  EXPECT_TRUE(logged("ocr warm-up completed in 123 ms"));

  err.clear();
  recognizer->setOutcome(std::string("no data"));
  capture->warmUpRecognizer([&](WarmUpOutcome o) { got.push_back(o); });
  background.runAll();
  EXPECT_EQ(std::get<CaptureError>(got.at(1)).message(), "text recognition failed: no data");
  EXPECT_TRUE(err.text().empty());
}

TEST_F(CapturePipeline, WarmUpWithoutPicture) {
  NorvCaptureDeps d;
  d.recognizer = recognizer;
  d.background = &background;
  d.clock = &clock;
  d.warmUpImage = [] { return std::optional<Image>(); };
  auto cap = std::make_shared<NorvCapture>(d);
  std::vector<WarmUpOutcome> got;
  cap->warmUpRecognizer([&](WarmUpOutcome o) { got.push_back(o); });
  background.runAll();
  EXPECT_EQ(std::get<CaptureError>(got.at(0)).message(), "text recognition failed: warm-up image could not be created");
  EXPECT_EQ(recognizer->calls(), 0);
}

// Real threads: many captures at once, across all three paths, each answered exactly once.
TEST(CapturePipelineThreads, ManyRequestsOnRealThreadsAnsweredOnce) {
  struct Threaded final : ScreenshotService {
    Executor& q;
    std::atomic<int> n{0};
    explicit Threaded(Executor& q) : q(q) {}
    void requestShareableContent(std::function<void(ShareableContentAnswer)> c) override {
      q.post([c] { c({oneDisplay(), std::nullopt}); });
    }
    void requestScreenshot(ScreenshotRequest, std::function<void(ScreenshotAnswer)> c) override {
      if (n++ % 2 == 0) q.post([c] { c({Image::filled(10, 10, 0, 0, 0), std::nullopt}); });
      else q.post([c] { c({std::nullopt, std::string("fail")}); });
    }
  };
  struct Locked final : ProcessRunner {
    FakeToolRunner tool;
    std::mutex m;
    ProcessResult run(const std::string& p, const std::vector<std::string>& a, double s) override {
      std::lock_guard<std::mutex> l(m);
      return tool.run(p, a, s);
    }
  };
  // Dropped work may still be running on the pool when the test ends: what it uses lives on.
  struct World {
    ThreadPoolExecutor pool;
    TimerThreadScheduler delays{pool};
    RealClock clock;
    Threaded shots{pool};
    Locked runner;
    FakeAccess access;
    std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
  };
  static World* world = new World;
  // Captures in flight are bounded: never more recognitions at once than the bound.
  static std::atomic<int> active{0}, mostActive{0};
  world->recognizer->setOnRecognize([](const Image&) {
    int now = ++active;
    for (int seen = mostActive; now > seen && !mostActive.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::yield();
    --active;
  });
  NorvCaptureDeps d;
  d.maxInFlight = 3;
  d.screenshots = &world->shots;
  d.processes = &world->runner;
  d.recognizer = world->recognizer;
  d.images = &testing::pngCodec();
  d.access = &world->access;
  d.background = &world->pool;
  d.delays = &world->delays;
  d.clock = &world->clock;
  static std::shared_ptr<NorvCapture> cap = std::make_shared<NorvCapture>(d);
  constexpr int kRequests = 40;
  struct Tally {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> answers = std::vector<int>(kRequests, 0);
    int total = 0;
  };
  static Tally* tally = new Tally;
  for (int i = 0; i < kRequests; ++i) {
    cap->captureAndRecognize({0, 0, 10, 10}, i % 3 == 0, [i](CaptureOutcome) {
      std::lock_guard<std::mutex> l(tally->m);
      ++tally->answers[i];
      ++tally->total;
      tally->cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> l(tally->m);
  ASSERT_TRUE(tally->cv.wait_for(l, std::chrono::seconds(30), [] { return tally->total >= kRequests; }));
  for (int a : tally->answers) EXPECT_EQ(a, 1);
  EXPECT_LE(mostActive, 3);
}

}  // namespace
}  // namespace norv
