// Entry point: the observer on the simulated desktop, in real time.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "core/private_paths.h"
#include "livecheck/norv_live_check.h"
#include "capture/delay_scheduler.h"
#include "capture/norv_capture.h"
#include "observer/norv_observer.h"
#include "overlay/norv_live_overlay.h"
#include "platform/linux/html_module.h"
#include "platform/linux/png_codec.h"
#include "platform/linux/process_runner.h"
#include "platform/linux/recognizer_module.h"
#include "platform/linux/render_module.h"
#include "platform/linux/aspell_spell_checker.h"
#include "platform/linux/cld2_language_identifier.h"
#include "platform/linux/unavailable_language_model.h"
#include "platform/linux/uuid_source.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_language_model.h"
#include "platform/sim/sim_screencapture_tool.h"
#include "platform/sim/sim_screenshot.h"
#include "platform/sim/sim_ui.h"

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

// The simulated screens as the capture path sees them (top-left frames, a picture each). The demo
// picture is drawn on first use (a capture or a snapshot), then stays in memory, shared.
std::vector<norv::SimScreenImage> screenPictures(norv::SimDesktop& desktop, norv::RenderModule& renderer) {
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
      const auto width = static_cast<std::int64_t>(screen.frame.width);
      const auto height = static_cast<std::int64_t>(screen.frame.height);
      picture.image = SharedImage::lazy(
          [width, height, &renderer] { return renderer.renderTextLines(width, height, kDemoScreenLines); });
    }
    out.push_back(std::move(picture));
  }
  return out;
}

// The dictionary loads from the moment a live-check command is read, on the reader's thread (the
// first check waits for it anyway, and the next line only after that check), while the main loop
// makes the engine, cuts the first check's sentences and detects the language. A command the reader
// did not recognize loads it on another thread. Loading it beside start-up instead slows start-up.
std::atomic<bool> dictionaryPrepared{false};
void prepareDictionary() {
  if (!dictionaryPrepared.exchange(true)) norv::AspellSpellChecker::prepare();
}

// The first stop signal's number; the main loop acts on it (a handler may only set a flag).
std::atomic<int> stopSignal{0};

void onStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

// SIGHUP (the terminal closed) and SIGQUIT end the process as SIGTERM does, after the same clean-up.
// A SIGHUP ignored by whoever started us (nohup) stays ignored.
void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGQUIT}) sigaction(signal, &action, nullptr);
  struct sigaction inherited {};
  if (sigaction(SIGHUP, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &action, nullptr);
}

// The picture a screen shows under its windows, read on first use.
norv::SharedImage screenPicture(const norv::SimScreenImage& picture) {
  if (picture.image || picture.pngPath.empty()) return picture.image;
  return norv::SharedImage::lazy([path = picture.pngPath]() -> std::optional<norv::Image> {
    auto decoded = norv::readPngFile(path);
    if (auto* image = std::get_if<norv::Image>(&decoded)) return std::move(*image);
    return std::nullopt;
  });
}

// Screen captures, through the screenshot interface or the tool, see the windows and our panels drawn
// over each picture. The scene belongs to the main loop, so the drawing is done there; a loop that
// cannot draw within a second fails the capture rather than leave the plain picture.
void drawScreensLive(std::vector<norv::SimScreenImage>& pictures, const std::shared_ptr<norv::SimDesktop>& desktop,
                     norv::EventLoop& loop, norv::RenderModule& renderer) {
  using namespace norv;
  std::weak_ptr<SimDesktop> weak = desktop;
  auto bases = std::make_shared<std::vector<SharedImage>>();
  for (auto& p : pictures) bases->push_back(screenPicture(p));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto draw = [weak, i, bases, &renderer]() -> ScreenDrawing {
      auto d = weak.lock();
      if (!d) return std::string("the desktop is gone");
      return renderer.drawScreen(d->ui().scene(i, (*bases)[i].get()));
    };
    // The picture under the windows is made on the caller's thread (the first one loads the drawing
    // module), so the main loop only draws the windows over it.
    pictures[i].live = [bases, i, drawer = LoopScreenDrawer(loop, draw, 1.0)] {
      (*bases)[i].get();
      return drawer();
    };
  }
  desktop->ui().screenBackground = [bases](std::size_t index) -> std::shared_ptr<const Image> {
    return index < bases->size() ? (*bases)[index].get() : nullptr;
  };
  desktop->ui().drawScreen = [&renderer](const ScreenScene& scene) { return renderer.drawScreen(scene); };
}

}  // namespace

int main() {
  // A host that goes away must not kill us mid-write; failed writes are dropped.
  std::signal(SIGPIPE, SIG_IGN);
  // An ignored SIGCHLD inherited from the host would make the kernel discard our children's exit
  // statuses, so a failing activation script would look like a success.
  std::signal(SIGCHLD, SIG_DFL);
  installStopHandlers();
  using namespace norv;
  static PrivatePaths privatePaths;
  static RealClock clock;
  static EventLoop loop(clock, false);
  static ThreadPoolExecutor background;
  static FdOutput out(STDOUT_FILENO);
  static FdOutput err(STDERR_FILENO);
  static FdLineReader input(STDIN_FILENO);

  // Drawing and the fonts come with the first picture or measurement. The card measures its text
  // with the fonts the renderer draws with (the fixed model without them).
  static RenderModule renderer(executableDir() + "/norv-render.so");
  setTextMetrics(RenderModule::deferredTextMetrics(renderer));

  std::string error;
  auto desktop = SimDesktop::fromEnvironment(loop, error);
  if (!desktop) {
    err.write("norv-observer: " + error + "\n");
    return 2;
  }
  auto pictures = screenPictures(*desktop, renderer);
  auto environment = readEnvironment();
  std::shared_ptr<SimControlServer> control;
  if (auto it = environment.find("NORV_OBSERVER_CONTROL"); it != environment.end() && !it->second.empty()) {
    control = std::make_shared<SimControlServer>(desktop, loop);
    std::string why = control->start(it->second);
    if (!why.empty()) {
      err.write("norv-observer: control channel: " + why + "\n");
      return 2;
    }
    privatePaths.addFile(it->second);
  }

  static PosixProcessRunner processes;
  static TimerThreadScheduler delays(background);
  drawScreensLive(pictures, desktop, loop, renderer);
  const std::string toolPath = executableDir() + "/tools/norv-screencapture";
  static SimScreencaptureTool screencaptureTool(
      processes, toolPath, pictures.empty() ? std::nullopt : std::optional<SimScreenImage>(pictures[0]));
  static SimScreenshotService screenshots(background, std::move(pictures));  // a screen picture is megabytes
  Platform platform = desktop->platform(&processes);
  NorvCaptureDeps captureDeps;
  captureDeps.screenshots = &screenshots;
  captureDeps.processes = &screencaptureTool;
  // A warm engine for each capture in flight, one per core up to 4; further captures wait their turn.
  captureDeps.maxInFlight = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  captureDeps.recognizer = std::make_shared<ModuleRecognizer>(executableDir() + "/norv-recognizer.so");
  static LibpngImageCodec images;
  captureDeps.images = &images;
  captureDeps.warmUpImage = [] { return renderer.renderWarmUpImage(); };
  captureDeps.access = platform.screenCapture;
  captureDeps.background = &background;
  captureDeps.delays = &delays;
  captureDeps.clock = &clock;
  captureDeps.err = &err;
  captureDeps.environment = environment;
  captureDeps.toolPath = toolPath;
  captureDeps.hostPid = static_cast<int>(getppid());
  captureDeps.privatePaths = &privatePaths;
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
  deps.stopSignal = &stopSignal;
  static HtmlModule html(executableDir() + "/norv-html.so");
  deps.htmlToRtf = [](std::string_view markup) { return html.htmlToRtf(markup); };
  // Ends at once: the reader thread may still be blocked, and no destructor should race it. Our
  // children and what we made in the file system go first; a stop signal then ends the process as that
  // signal would.
  deps.exitProcess = [](int status) {
    processes.endAll();  // a screenshot tool still writing into its folder ends first
    privatePaths.removeAll();
    std::fflush(nullptr);
    if (int signal = stopSignal.load()) {
      // No core file for SIGQUIT: the clean-up already ran, and a core would hold the user's
      // clipboard and screen pictures.
      struct rlimit noCore {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    }
    std::_Exit(status);
  };
  NorvLiveCheckDeps liveCheckDeps;
  liveCheckDeps.loop = &loop;
  liveCheckDeps.platform = platform;
  liveCheckDeps.makeRequestID = newUpperUUID;
  liveCheckDeps.makeOverlay = makeNorvLiveOverlayFactory(loop, *platform.ui);
  // The desktop's scripted model when its description has one; this machine has no system model.
  liveCheckDeps.languageModel = desktop->languageModel;
  if (!liveCheckDeps.languageModel) liveCheckDeps.languageModel = std::make_shared<UnavailableLanguageModel>();
  liveCheckDeps.background = &background;
  // The engine and its checkers come with the first live-check command.
  deps.prepareLiveCheck = [] { prepareDictionary(); };
  deps.makeLiveCheck = [liveCheckDeps](LiveCheckCallbacks callbacks) mutable -> std::shared_ptr<LiveCheckCommands> {
    if (!dictionaryPrepared.load()) background.post([] { prepareDictionary(); });
    static AspellSpellChecker spellChecker;
    static Cld2LanguageIdentifier languages;
    liveCheckDeps.spellChecker = &spellChecker;
    liveCheckDeps.languages = &languages;
    return NorvLiveCheck::create(liveCheckDeps, std::move(callbacks));
  };
  auto observer = NorvObserver::create(std::move(deps));
  observer->run();
}
