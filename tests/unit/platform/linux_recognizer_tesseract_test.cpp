// Tesseract on pictures the project draws itself; loose checks, since the engine's output is its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <condition_variable>
#include <filesystem>

#include "capture/norv_capture.h"
#include "platform/linux/png_codec.h"
#include "platform/linux/process_runner.h"
#include "platform/linux/recognizer_module.h"
#include "platform/linux/recognizer_tesseract.h"
#include "platform/linux/text_renderer.h"
#include "platform/sim/sim_screenshot.h"
#include "unit/capture/capture_fakes.h"

namespace norv {
namespace {

const std::vector<std::string> kLines = {"The quick brown fox", "jumps over the lazy dog", "Norv reads screens"};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void expectSane(const CaptureResult& r) {
  ASSERT_GE(r.lines.size(), 3u) << r.text;
  for (const auto& l : r.lines) {
    EXPECT_GE(l.confidence, 0.0);
    EXPECT_LE(l.confidence, 1.0);
    EXPECT_GE(l.box.x, 0.0);
    EXPECT_GE(l.box.y, 0.0);
    EXPECT_LE(l.box.x + l.box.width, 1.0 + 1e-9);
    EXPECT_LE(l.box.y + l.box.height, 1.0 + 1e-9);
    EXPECT_GT(l.box.width, 0.0);
  }
  const std::string t = lower(r.text);
  for (const char* w : {"quick", "brown", "lazy", "screens"}) EXPECT_NE(t.find(w), std::string::npos) << r.text;
  EXPECT_LT(t.find("quick"), t.find("lazy"));  // reading order
  EXPECT_LT(t.find("lazy"), t.find("screens"));
}

TEST(LinuxTesseract, RecognizesRenderedLinesAndKeepsEngineWarm) {
  auto picture = renderTextLines(640, 200, kLines, 28);
  ASSERT_TRUE(picture) << "font missing";
  VirtualClock clock;
  ManualExecutor background;
  auto recognizer = std::make_shared<TesseractRecognizer>();
  NorvCaptureDeps d;
  d.clock = &clock;
  d.recognizer = recognizer;
  d.background = &background;
  d.warmUpImage = [] { return renderWarmUpImage(); };
  auto cap = std::make_shared<NorvCapture>(d);

  std::optional<WarmUpOutcome> warm;
  cap->warmUpRecognizer([&](WarmUpOutcome o) { warm = o; });
  background.runAll();
  ASSERT_TRUE(warm && std::holds_alternative<std::int64_t>(*warm));
  EXPECT_EQ(recognizer->idleEngines(), 1u);  // the warm engine waits for the first capture

  auto out = cap->recognizeText(*picture, false, 0);
  ASSERT_TRUE(std::holds_alternative<CaptureResult>(out));
  expectSane(std::get<CaptureResult>(out));
  EXPECT_EQ(recognizer->idleEngines(), 1u);  // reused, not a second one

  auto blank = recognizer->recognize(Image::filled(200, 80, 255, 255, 255));
  ASSERT_TRUE(std::holds_alternative<std::vector<TextObservation>>(blank));
}

// Several threads at once on fresh engines: never more engines than the bound, every call answered.
TEST(LinuxTesseract, ConcurrentCallsShareABoundedSetOfEngines) {
  auto picture = renderTextLines(320, 60, {"Norv reads screens"}, 24);
  ASSERT_TRUE(picture) << "font missing";
  TesseractRecognizer recognizer("eng", "", 2);
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int i = 0; i < 5; ++i) {
    threads.emplace_back([&] {
      auto out = recognizer.recognize(*picture);
      if (std::holds_alternative<std::vector<TextObservation>>(out)) ++answered;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered, 5);
  EXPECT_LE(recognizer.engines(), 2u);
  EXPECT_EQ(recognizer.idleEngines(), recognizer.engines());
}

TEST(LinuxTesseract, MissingLanguageDataIsAFailureValue) {
  TesseractRecognizer recognizer("zz-none");
  auto out = recognizer.recognize(Image::filled(50, 20, 255, 255, 255));
  ASSERT_TRUE(std::holds_alternative<std::string>(out));
  EXPECT_EQ(recognizer.engines(), 0u) << "an engine that failed to start is not counted";
}

// The binary's recognizer: the module built beside it, loaded on the first call; a module that cannot
// be loaded, or makes no recognizer, fails every call with the reason.
TEST(LinuxRecognizerModule, LoadsOnFirstUseOrReportsWhy) {
  const Image blank = Image::filled(40, 20, 255, 255, 255);
  ModuleRecognizer missing("/nonexistent/norv-recognizer.so");
  for (int i = 0; i < 2; ++i) {
    auto out = missing.recognize(blank);
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    EXPECT_EQ(std::get<std::string>(out).rfind("text recognizer unavailable: ", 0), 0u) << std::get<std::string>(out);
  }
  ModuleRecognizer notOurs("libm.so.6");
  auto out = notOurs.recognize(blank);
  ASSERT_TRUE(std::holds_alternative<std::string>(out));
  EXPECT_EQ(std::get<std::string>(out), "text recognizer unavailable: libm.so.6 made no recognizer");

  ModuleRecognizer module(std::string(NORV_BINARY_DIR) + "/norv-recognizer.so");
  auto picture = renderTextLines(640, 200, kLines, 28);
  ASSERT_TRUE(picture);
  auto read = module.recognize(*picture);
  ASSERT_TRUE(std::holds_alternative<std::vector<TextObservation>>(read)) << std::get<std::string>(read);
  std::string text;
  for (const auto& o : std::get<std::vector<TextObservation>>(read))
    if (o.best) text += lower(o.best->text) + "\n";
  EXPECT_NE(text.find("quick"), std::string::npos) << text;
}

// The whole road on real parts: the simulated screen's picture through the screenshot interface,
// and through our screenshot tool with the real process runner.
class CaptureEndToEnd : public ::testing::Test {
 protected:
  std::string dir;
  std::string screenPng;
  void SetUp() override {
    char name[] = "/tmp/norv-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    std::vector<std::string> lines = {"Menu bar and other things"};
    lines.insert(lines.end(), kLines.begin(), kLines.end());
    auto screen = renderTextLines(800, 300, lines, 28);
    ASSERT_TRUE(screen);
    screenPng = dir + "/screen.png";
    ASSERT_TRUE(writePngFile(screenPng, *screen));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  CaptureOutcome run(bool forceTool) {
    // Pool threads outlive a test (a destroyed pool's workers would touch freed state): one for all.
    static ThreadPoolExecutor& pool = *new ThreadPoolExecutor;
    static TimerThreadScheduler& delays = *new TimerThreadScheduler(pool);
    RealClock clock;
    SimScreenshotService shots(pool, {SimScreenImage{1, {0, 0, 800, 300}, 1, screenPng, std::nullopt, {}}});
    PosixProcessRunner runner;
    testing::FakeAccess access;
    CapturedOutput err;
    NorvCaptureDeps d;
    d.screenshots = &shots;
    d.processes = &runner;
    d.recognizer = std::make_shared<TesseractRecognizer>();
    d.images = &testing::pngCodec();
    d.access = &access;
    d.background = &pool;
    d.delays = &delays;
    d.clock = &clock;
    d.err = &err;
    d.toolPath = std::string(NORV_BINARY_DIR) + "/tools/norv-screencapture";
    d.tempRoot = dir;
    if (forceTool) d.environment["NORV_OBSERVER_FORCE_CAPTURE_FALLBACK"] = "1";
    auto cap = std::make_shared<NorvCapture>(d);
    std::mutex m;
    std::condition_variable cv;
    std::optional<CaptureOutcome> got;
    // Below the first line of the screen: only the three lines above.
    cap->captureAndRecognize({0, 50, 800, 250}, true, [&](CaptureOutcome o) {
      std::lock_guard<std::mutex> l(m);
      got = std::move(o);
      cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    if (!cv.wait_for(l, std::chrono::seconds(120), [&] { return got.has_value(); })) std::abort();  // work still refers to this frame
    return *got;
  }
};

TEST_F(CaptureEndToEnd, BothPathsReturnTheWordsAndADecodablePicture) {
  setenv("NORV_OBSERVER_SIM_SCREEN_IMAGE", screenPng.c_str(), 1);
  for (bool forceTool : {false, true}) {
    SCOPED_TRACE(forceTool);
    auto out = run(forceTool);
    ASSERT_TRUE(std::holds_alternative<CaptureResult>(out)) << std::get<CaptureError>(out).message();
    const auto& r = std::get<CaptureResult>(out);
    expectSane(r);
    EXPECT_EQ(lower(r.text).find("menu"), std::string::npos);
    EXPECT_EQ(r.imageWidth, 800);
    EXPECT_EQ(r.imageHeight, 250);
    ASSERT_TRUE(r.imageBase64);
    EXPECT_GT(r.imageBase64->size(), 100u);
  }
  unsetenv("NORV_OBSERVER_SIM_SCREEN_IMAGE");
  std::size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("norv-capture-", 0) == 0) ++left;
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace norv
