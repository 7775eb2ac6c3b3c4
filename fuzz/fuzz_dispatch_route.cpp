// Arbitrary input lines to the dispatcher's parse-and-route step, many inputs a second: the observer
// stands on an empty simulated desktop (no description, no applications, windows or screens) and the
// live-check engine's services are cheap stand-ins (nothing is misspelled, every language is unknown,
// no overlay, no language model). The commands are parsed and reach their handlers, which find
// nothing to act on. Nothing may crash or hang, and every standard-output line must be one sorted-key
// JSON object. Depth, with the demo desktop and the real services, is fuzz_dispatch's.
//
// Everything is made anew for every input, uncounted (see fuzz_dispatch); only the parse and the
// handlers the lines reach are counted.
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "livecheck/norv_live_check.h"
#include "observer/norv_observer.h"
#include "platform/language_identifier.h"
#include "platform/sim/sim_desktop.h"
#include "platform/spell_checker.h"
#include "support/coverage_counters.h"
#include "support/dispatch_support.h"
#include "support/sim_observer_deps.h"

namespace {

using namespace norv;

class NothingMisspelled final : public SpellChecker {
 public:
  std::int64_t newDocumentTag() override { return ++tag_; }
  std::string currentLanguage() const override { return "en_US"; }
  std::vector<std::string> availableLanguages() const override { return {"en_US"}; }
  std::optional<SpellRange> nextMisspelling(std::u16string_view, std::int64_t, const std::string&,
                                            std::int64_t) override {
    return std::nullopt;
  }
  std::vector<std::u16string> guesses(std::u16string_view, SpellRange, const std::string&, std::int64_t) override {
    return {};
  }
  void ignoreWord(std::u16string_view, std::int64_t) override {}

 private:
  std::int64_t tag_ = 0;
};

class UnknownLanguage final : public LanguageIdentifier {
 public:
  std::string dominantLanguage(std::u16string_view) const override { return "und"; }
};

struct World {
  VirtualClock clock;
  EventLoop loop{clock, true};
  ManualExecutor background;
  CapturedOutput out, err;
  fuzzing::NoCapture capture;
  NothingMisspelled spelling;
  UnknownLanguage languages;
  std::shared_ptr<SimDesktop> desktop = SimDesktop::create(loop);
  std::shared_ptr<NorvObserver> observer;

  World() {
    ObserverDeps deps = testing::simObserverDeps(loop, background, *desktop, out, err);
    deps.capture = &capture;
    deps.environment = {{"NORV_OBSERVER_DEBUG", "1"}};
    fuzzing::installLiveCheck(deps, loop, spelling, languages);
    observer = NorvObserver::create(std::move(deps));
  }
  ~World() {
    observer.reset();
    desktop.reset();
  }
};

std::unique_ptr<World>& nextWorld() {
  static std::unique_ptr<World>& world = *new std::unique_ptr<World>;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& world = nextWorld();
  if (!world) fuzzing::uncounted([&] { world = std::make_unique<World>(); });
  fuzzing::feedLines(*world->observer, data, size);
  // What the commands started runs on, past the clipboard's restore after a paste (1.5 s), and the
  // output is checked; a fault there still stops the run, but that coverage, much the same for every
  // input, is not counted: libFuzzer's bookkeeping of it took most of the time.
  fuzzing::uncounted([&] {
    for (int i = 0; i < 20; ++i) world->observer->step();
    fuzzing::checkOutput(world->out.text());
    world.reset();
    world = std::make_unique<World>();
  });
  return 0;
}
