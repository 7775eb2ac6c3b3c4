// Entry point: the observer on the simulated desktop, in real time.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "capture/delay_scheduler.h"
#include "capture/norv_capture.h"
#include "observer/norv_observer.h"
#include "platform/linux/png_codec.h"
#include "platform/linux/process_runner.h"
#include "platform/linux/recognizer_tesseract.h"
#include "platform/linux/text_renderer.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_screenshot.h"

extern char** environ;

namespace {

std::map<std::string, std::string> readEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

// Lines the demo screen shows where a description names no picture.
const std::vector<std::string> kDemoScreenLines = {
    "Quarterly notes for the design review",
    "Send the draft to the team by Friday",
    "Meeting moved to room 4 at 10 am",
};

std::string executableDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The simulated screens as the capture path sees them (top-left frames, a picture each). The
// primary screen's picture is also written to a private file for the screenshot tool to read.
std::vector<norv::SimScreenImage> screenPictures(norv::SimDesktop& desktop, std::string& toolImagePath) {
  using namespace norv;
  std::vector<SimScreenImage> out;
  double primaryHeight = desktop.screens.empty() ? 0 : desktop.screens[0].frame.height;
  for (std::size_t i = 0; i < desktop.screens.size(); ++i) {
    const auto& screen = desktop.screens[i];
    SimScreenImage picture;
    picture.displayID = static_cast<std::uint32_t>(i + 1);
    picture.frame = {screen.frame.x, primaryHeight - (screen.frame.y + screen.frame.height), screen.frame.width,
                     screen.frame.height};
    if (!screen.imagePath.empty()) {
      picture.pngPath = screen.imagePath;
    } else if (i == 0) {
      picture.image = renderTextLines(static_cast<std::int64_t>(screen.frame.width),
                                      static_cast<std::int64_t>(screen.frame.height), kDemoScreenLines);
    }
    out.push_back(std::move(picture));
  }
  if (!out.empty()) {
    if (!out[0].pngPath.empty()) {
      toolImagePath = out[0].pngPath;
    } else if (out[0].image) {
      char dir[] = "/tmp/norv-screen-XXXXXX";
      if (mkdtemp(dir)) {
        toolImagePath = std::string(dir) + "/screen.png";
        if (!writePngFile(toolImagePath, *out[0].image)) toolImagePath.clear();
      }
    }
  }
  return out;
}

}  // namespace

int main() {
  // A host that goes away must not kill us mid-write; failed writes are dropped.
  std::signal(SIGPIPE, SIG_IGN);
  // An ignored SIGCHLD inherited from the host would make the kernel discard our children's exit
  // statuses, so a failing activation script would look like a success.
  std::signal(SIGCHLD, SIG_DFL);
  using namespace norv;
  static RealClock clock;
  static EventLoop loop(clock, false);
  static ThreadPoolExecutor background;
  static FdOutput out(STDOUT_FILENO);
  static FdOutput err(STDERR_FILENO);
  static FdLineReader input(STDIN_FILENO);

  std::string error;
  auto desktop = SimDesktop::fromEnvironment(loop, error);
  if (!desktop) {
    err.write("norv-observer: desktop description: " + error + "\n");
    return 2;
  }
  // Set before any thread starts: the screenshot tool finds the simulated screen through it.
  std::string toolImagePath;
  auto pictures = screenPictures(*desktop, toolImagePath);
  if (!toolImagePath.empty()) setenv("NORV_OBSERVER_SIM_SCREEN_IMAGE", toolImagePath.c_str(), 1);
  auto environment = readEnvironment();
  std::shared_ptr<SimControlServer> control;
  if (auto it = environment.find("NORV_OBSERVER_CONTROL"); it != environment.end() && !it->second.empty()) {
    control = std::make_shared<SimControlServer>(desktop, loop);
    std::string why = control->start(it->second);
    if (!why.empty()) {
      err.write("norv-observer: control channel: " + why + "\n");
      return 2;
    }
  }

  static PosixProcessRunner processes;
  static TimerThreadScheduler delays(background);
  static SimScreenshotService screenshots(background, pictures);
  Platform platform = desktop->platform(&processes);
  NorvCaptureDeps captureDeps;
  captureDeps.screenshots = &screenshots;
  captureDeps.processes = &processes;
  // A warm engine for each capture in flight, one per core up to 4; further captures wait their turn.
  const std::size_t captureWidth = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  captureDeps.recognizer = std::make_shared<TesseractRecognizer>("eng", "", captureWidth);
  captureDeps.maxInFlight = captureWidth;
  captureDeps.access = platform.screenCapture;
  captureDeps.background = &background;
  captureDeps.delays = &delays;
  captureDeps.clock = &clock;
  captureDeps.err = &err;
  captureDeps.environment = environment;
  captureDeps.toolPath = executableDir() + "/tools/norv-screencapture";
  captureDeps.hostPid = static_cast<int>(getppid());
  auto capture = std::make_shared<NorvCapture>(std::move(captureDeps));

  ObserverDeps deps;
  deps.loop = &loop;
  deps.background = &background;
  deps.platform = platform;
  deps.capture = capture.get();
  deps.out = &out;
  deps.err = &err;
  deps.input = &input;
  deps.environment = std::move(environment);
  // Ends at once: the reader thread may still be blocked, and no destructor should race it.
  deps.exitProcess = [](int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  };
  auto observer = NorvObserver::create(std::move(deps));
  observer->run();
}
