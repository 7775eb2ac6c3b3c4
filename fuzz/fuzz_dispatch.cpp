// Arbitrary input lines to the dispatcher of an observer on the demo desktop, in virtual time.
// Nothing may crash or hang, and every standard-output line must be one sorted-key JSON object.
//
// Every input meets a fresh observer on a fresh demo desktop. The next pair is built at the end of
// the previous input, with the coverage counters put back afterwards: building is the same work every
// time, and counting it made libFuzzer walk thousands of unchanging features per input.
// The live check is the real engine with the real spell checker and language identifier. For many
// more inputs a second, with nothing on the desktop and cheap services: fuzz_dispatch_route.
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
#include "support/dispatch_support.h"
#include "support/sim_observer_deps.h"

namespace {

using namespace norv;

// One observer on one demo desktop, in its own virtual time.
struct World {
  VirtualClock clock;
  EventLoop loop{clock, true};
  ManualExecutor background;
  CapturedOutput out, err;
  fuzzing::NoCapture capture;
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
    fuzzing::installLiveCheck(deps, loop, spellChecker, languages);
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

  fuzzing::feedLines(*observer, data, size);
  for (int i = 0; i < 30; ++i) observer->step();
  fuzzing::checkOutput(world->out.text());
  // Within this input, so that what it allocated is freed before libFuzzer counts mallocs and frees.
  fuzzing::uncounted([&] {
    world.reset();
    world = std::make_unique<World>(demoDescription());
  });
  return 0;
}
