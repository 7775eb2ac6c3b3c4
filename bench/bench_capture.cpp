// Capture plus recognition of one screen rectangle through NorvCapture, each against the same work
// done the plainest way, in turns (medians, min and max, and the ratio of the medians):
//  - warm: a capture with the engine already started, against that engine recognizing the same
//    picture directly (what the capture service adds: the screenshot, the crop, the hand-offs);
//  - cold: a capture whose recognizer starts its engine for it, against the `tesseract` command line
//    on the same picture as a PNG (a process and an engine start each time), with OMP_THREAD_LIMIT=1
//    and the same engine mode and page segmentation, as our engine runs on one thread.
// Prints the peak memory of a process with and without the recognizer warm-up. Then, for a full
// 1440 x 900 screen (the demo screen's picture), the cost of the picture an `includeImage` answer
// carries (PNG encode and Base64) against the recognition of the same picture, in turns: medians,
// spread and their ratio (goal: at most 15%).
//   build/bench/bench_capture [rounds, default 7]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <future>

#include "capture/base64.h"
#include "capture/norv_capture.h"
#include "platform/linux/png_codec.h"
#include "platform/linux/process_runner.h"
#include "platform/linux/recognizer_tesseract.h"
#include "platform/linux/text_renderer.h"
#include "platform/sim/sim_screenshot.h"

namespace norv {
namespace {

const std::vector<std::string> kLines = {"The observer reads the screen", "and returns every line it finds",
                                         "with boxes and confidences", "Norv benchmark picture"};

struct Granted final : ScreenCaptureAccess {
  bool preflight() override { return true; }
  bool request() override { return true; }
};

struct World {
  Image picture = *renderTextLines(800, 240, kLines, 28);
  ThreadPoolExecutor pool;
  TimerThreadScheduler delays{pool};
  RealClock clock;
  SimScreenshotService shots{pool, {SimScreenImage{1, {0, 0, 800, 240}, 1, "", picture, {}}}};
  Granted access;
  LibpngImageCodec images;
  std::shared_ptr<NorvCapture> capture;
  World() { capture = std::make_shared<NorvCapture>(deps(std::make_shared<TesseractRecognizer>())); }
  NorvCaptureDeps deps(std::shared_ptr<TextRecognizer> recognizer) {
    NorvCaptureDeps d;
    d.screenshots = &shots;
    d.recognizer = std::move(recognizer);
    d.images = &images;
    d.warmUpImage = [] { return renderWarmUpImage(); };
    d.access = &access;
    d.background = &pool;
    d.delays = &delays;
    d.clock = &clock;
    return d;
  }
  void warmUp() {
    std::promise<void> done;
    capture->warmUpRecognizer([&](WarmUpOutcome) { done.set_value(); });
    done.get_future().wait();
  }
  static bool captureWith(NorvCapture& service) {
    std::promise<bool> done;
    service.captureAndRecognize({0, 0, 800, 240}, false,
                                [&](CaptureOutcome o) { done.set_value(std::holds_alternative<CaptureResult>(o)); });
    return done.get_future().get();
  }
  bool captureOnce() { return captureWith(*capture); }
  // A capture service whose recognizer has no engine yet: it starts one for this capture.
  bool captureCold() {
    auto cold = std::make_shared<NorvCapture>(deps(std::make_shared<TesseractRecognizer>()));
    return captureWith(*cold);
  }
};

World& world() {
  static World& w = *new World;  // its pool's threads live to the process's end
  return w;
}

std::string pngPath() {
  static std::string path = [] {
    std::string p = "/tmp/norv-bench-capture-" + std::to_string(getpid()) + ".png";
    writePngFile(p, world().picture);
    return p;
  }();
  return path;
}

// Peak resident memory (KiB) of a fresh child that builds the capture and optionally warms it up.
long peakRssKiB(bool warm) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    World& w = world();
    if (warm) w.warmUp();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    long v = ru.ru_maxrss;
    ssize_t ignored = write(fds[1], &v, sizeof v);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  long v = -1;
  if (read(fds[0], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) v = -1;
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return v;
}

struct Spread {
  double median, min, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

void fullScreenImageAgainstRecognition(int rounds) {
  const std::vector<std::string> lines = {"Quarterly notes for the design review", "Send the draft to the team by Friday",
                                          "Meeting moved to room 4 at 10 am"};
  auto screen = renderTextLines(1440, 900, lines);
  if (!screen) return;
  LibpngImageCodec codec;
  TesseractRecognizer recognizer;
  recognizer.recognize(*screen);  // a warm engine, as after the start-up warm-up
  std::vector<double> image, recognition;
  std::size_t pngBytes = 0;
  auto ms = [](auto start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto png = codec.encodePng(*screen);
    std::string b64 = png ? base64Encode(png->data(), png->size()) : std::string();
    image.push_back(ms(t0));
    pngBytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(b64);
    t0 = std::chrono::steady_clock::now();
    auto out = recognizer.recognize(*screen);
    recognition.push_back(ms(t0));
    benchmark::DoNotOptimize(out);
  }
  const Spread a = spread(image), b = spread(recognition);
  std::printf("full-screen picture (PNG %zu bytes + Base64): median %.1f ms (min %.1f, max %.1f)\n", pngBytes, a.median,
              a.min, a.max);
  std::printf("full-screen recognition: median %.1f ms (min %.1f, max %.1f)\n", b.median, b.min, b.max);
  std::printf("picture / recognition: %.1f%% (goal: at most 15%%)\n", 100.0 * a.median / b.median);
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void print(const char* what, const Spread& s) {
  std::printf("%-52s median %7.1f ms (min %.1f, max %.1f)\n", what, s.median, s.min, s.max);
}

// The captures and their floors in turns, `rounds` times each; false when one failed.
bool capturesAgainstFloors(int rounds) {
  World& w = world();
  w.warmUp();
  TesseractRecognizer warmEngine;
  if (!std::holds_alternative<std::vector<TextObservation>>(warmEngine.recognize(w.picture))) return false;
  PosixProcessRunner runner;
  const std::string png = pngPath();
  std::vector<double> warm, recognition, cold, commandLine;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (!w.captureOnce()) return false;
    warm.push_back(msSince(t0));
    t0 = std::chrono::steady_clock::now();
    auto out = warmEngine.recognize(w.picture);
    recognition.push_back(msSince(t0));
    benchmark::DoNotOptimize(out);
    t0 = std::chrono::steady_clock::now();
    if (!w.captureCold()) return false;
    cold.push_back(msSince(t0));
    t0 = std::chrono::steady_clock::now();
    auto r = runner.run("/usr/bin/tesseract", {png, "stdout", "--oem", "1", "--psm", "3"}, 60, {"OMP_THREAD_LIMIT=1"});
    if (!r.launched || r.exitStatus != 0) return false;
    commandLine.push_back(msSince(t0));
  }
  const Spread a = spread(warm), b = spread(recognition), c = spread(cold), d = spread(commandLine);
  print("warm capture + recognition:", a);
  print("floor, the warm engine recognizing the picture:", b);
  std::printf("warm capture / floor: %.2fx\n", a.median / b.median);
  print("cold capture + recognition (engine started):", c);
  print("floor, tesseract command line, OMP_THREAD_LIMIT=1:", d);
  std::printf("cold capture / floor: %.2fx\n", c.median / d.median);
  return true;
}

}  // namespace
}  // namespace norv

int main(int argc, char** argv) {
  // Forked before any thread exists in this process.
  const long cold = norv::peakRssKiB(false), warm = norv::peakRssKiB(true);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (!norv::capturesAgainstFloors(rounds)) std::printf("a capture or the command line failed\n");
  std::printf("peak RSS without warm-up: %ld KiB, with warm-up: %ld KiB\n", cold, warm);
  norv::fullScreenImageAgainstRecognition(9);
  unlink(norv::pngPath().c_str());
  return 0;
}
