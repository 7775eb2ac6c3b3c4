// Arbitrary input lines to the dispatcher of an observer on the demo desktop, in virtual time.
// Nothing may crash or hang, and every standard-output line must be one sorted-key JSON object.
//
// Every input meets a fresh observer on a fresh demo desktop. The next pair is built at the end of
// the previous input, with the coverage counters put back afterwards: building is the same work every
// time, and counting it made libFuzzer walk thousands of unchanging features per input.
// The live check is the real engine with the real spell checker and language identifier.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "core/json.h"
#include "livecheck/norv_live_check.h"
#include "observer/norv_observer.h"
#include "platform/linux/aspell_spell_checker.h"
#include "platform/linux/cld2_language_identifier.h"
#include "platform/sim/sim_desktop.h"
#include "support/coverage_counters.h"
#include "support/sim_observer_deps.h"

namespace {

using namespace norv;

class NoCapture final : public CaptureService {
 public:
  void captureAndRecognize(Rect, bool, std::function<void(CaptureOutcome)> completion) override {
    completion(CaptureError::captureFailed("fuzz"));
  }
  void warmUpRecognizer(std::function<void(WarmUpOutcome)> completion) override { completion(std::int64_t{1}); }
  bool hasScreenRecordingPermission() override { return true; }
  bool requestScreenRecordingPermission() override { return true; }
};

void checkOutput(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) std::abort();  // a line without its line feed
    std::string line = text.substr(start, nl - start);
    auto value = parseJsonLine(line);
    if (!value || !value->is_object()) std::abort();
    auto again = writeJson(*value);
    if (!again.ok() || again.text != line) std::abort();  // not in the one wire form
    start = nl + 1;
  }
}

// One observer on one demo desktop, in its own virtual time.
struct World {
  VirtualClock clock;
  EventLoop loop{clock, true};
  ManualExecutor background;
  CapturedOutput out, err;
  NoCapture capture;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<NorvObserver> observer;

  explicit World(const Json& description) {
    std::string error;
    desktop = SimDesktop::fromJson(loop, description, error);
    if (!desktop) std::abort();
    ObserverDeps deps = testing::simObserverDeps(loop, background, *desktop, out, err);
    deps.capture = &capture;
    deps.environment = {{"NORV_OBSERVER_DEBUG", "1"}};
    // Dictionaries load once per process, not once per input.
    static AspellSpellChecker spellChecker;
    static Cld2LanguageIdentifier languages;
    NorvLiveCheckDeps liveCheckDeps;
    liveCheckDeps.loop = &loop;
    liveCheckDeps.platform = deps.platform;
    liveCheckDeps.spellChecker = &spellChecker;
    liveCheckDeps.languages = &languages;
    liveCheckDeps.makeRequestID = [n = 0]() mutable { return "REQ-" + std::to_string(++n); };
    deps.makeLiveCheck = [liveCheckDeps](LiveCheckCallbacks callbacks) -> std::shared_ptr<LiveCheckCommands> {
      return NorvLiveCheck::create(liveCheckDeps, std::move(callbacks));
    };
    observer = NorvObserver::create(std::move(deps));
  }
  ~World() {
    observer.reset();
    desktop.reset();
  }
};

const Json& demoDescription() {
  static const Json& description = *new Json(SimDesktop::demoDescription());
  return description;
}

std::unique_ptr<World>& nextWorld() {
  static std::unique_ptr<World>& world = *new std::unique_ptr<World>;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& world = nextWorld();
  if (!world) fuzzing::uncounted([&] { world = std::make_unique<World>(demoDescription()); });
  auto& observer = world->observer;

  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t nl = input.find('\n', start);
    std::string raw = input.substr(start, nl == std::string::npos ? std::string::npos : nl - start + 1);
    observer->handleIncomingText(finishLine(raw));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (int i = 0; i < 30; ++i) observer->step();
  checkOutput(world->out.text());
  // Within this input, so that what it allocated is freed before libFuzzer counts mallocs and frees.
  fuzzing::uncounted([&] {
    world.reset();
    world = std::make_unique<World>(demoDescription());
  });
  return 0;
}
