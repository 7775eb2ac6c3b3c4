// Cost of the tap callback per event, next to the floor of a callback that only reads the event's
// fields through the same tap. Divide a callback's time by its floor's for the ratio. The
// "allocs" counter is heap allocations per event; the mouse-moved path must show 0.
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/io.h"
#include "observer/norv_observer.h"
#include "platform/sim/sim_desktop.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// The replacements below pair malloc with free; GCC cannot see that they replace the global pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace norv;

using Env = std::map<std::string, std::string>;
constexpr std::uint64_t kMask = 0x1466;

// An observer on the demo desktop; events go straight to its tap callback.
struct Rig {
  explicit Rig(Env env) {
    desktop = SimDesktop::demo(loop);
    ObserverDeps deps;
    deps.loop = &loop;
    deps.platform = desktop->platform();
    deps.out = &out;
    deps.err = &err;
    deps.environment = std::move(env);
    observer = NorvObserver::create(std::move(deps));
    tap = desktop->tap();
  }
  TapVerdict send(InputEvent& e) { return tap->call(e); }

  VirtualClock clock;
  EventLoop loop{clock, true};
  CapturedOutput out, err;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<NorvObserver> observer;
  std::shared_ptr<SimTap> tap;
};

// The floor: a tap on its own desktop whose callback reads every field the observer may read.
struct Floor {
  Floor() {
    desktop = SimDesktop::demo(loop);
    auto made = desktop->platform().events->createSessionTap(kMask, true, [](InputEvent& e) {
      benchmark::DoNotOptimize(e.type);
      benchmark::DoNotOptimize(e.location);
      benchmark::DoNotOptimize(e.flags);
      benchmark::DoNotOptimize(e.clickState);
      benchmark::DoNotOptimize(e.autorepeat);
      benchmark::DoNotOptimize(e.keyCode);
      benchmark::DoNotOptimize(e.targetPID);
      return TapVerdict::Pass;
    });
    tap = std::static_pointer_cast<SimTap>(made);
  }
  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimTap> tap;
};

InputEvent event(std::uint32_t type, std::uint64_t flags = 0, std::int64_t keyCode = 0) {
  InputEvent e;
  e.type = type;
  e.location = {420.5, 310.25};
  e.flags = flags;
  e.clickState = 1;
  e.keyCode = keyCode;
  e.targetPID = 501;
  return e;
}

template <typename Send>
void measure(benchmark::State& state, InputEvent proto, Send&& send) {
  long before = gAllocations.load();
  for (auto _ : state) {
    InputEvent e = proto;
    benchmark::DoNotOptimize(send(e));
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

void BM_Floor_MouseMoved(benchmark::State& state) {
  Floor f;
  measure(state, event(EventType::MouseMoved), [&](InputEvent& e) { return f.tap->call(e); });
}
BENCHMARK(BM_Floor_MouseMoved);

void BM_Tap_MouseMoved(benchmark::State& state) {
  Rig rig(Env{});
  measure(state, event(EventType::MouseMoved), [&](InputEvent& e) { return rig.send(e); });
}
BENCHMARK(BM_Tap_MouseMoved);

// With a selection shown the movement check runs (spaced to 40 ms; the clock stands still here).
void BM_Tap_MouseMovedSelectionShown(benchmark::State& state) {
  Rig rig(Env{});
  auto& o = *rig.observer;
  o.gestures.lastHadSelection = true;
  o.gestures.selectionAnchor = Point{400, 300};
  o.gestures.selectionTimestamp = rig.loop.now() - 1;
  o.gestures.lastMovementCheckTime = 0;
  measure(state, event(EventType::MouseMoved), [&](InputEvent& e) { return rig.send(e); });
}
BENCHMARK(BM_Tap_MouseMovedSelectionShown);

void BM_Floor_LeftMouseDragged(benchmark::State& state) {
  Floor f;
  measure(state, event(EventType::LeftMouseDragged, EventFlags::Option), [&](InputEvent& e) { return f.tap->call(e); });
}
BENCHMARK(BM_Floor_LeftMouseDragged);

// A capture running in suppress-native mode: every drag is swallowed. The clock stands still, so
// after the first "move" line the 16 ms spacing holds the others back: this is the per-event part.
void BM_Tap_LeftMouseDraggedCapture(benchmark::State& state) {
  Rig rig(Env{{"NORV_OBSERVER_DRAG_CAPTURE_MODE", "1"}, {"NORV_OBSERVER_DRAG_CAPTURE_SUPPRESS_NATIVE", "1"}});
  InputEvent down = event(EventType::LeftMouseDown, EventFlags::Option);
  rig.send(down);
  InputEvent first = event(EventType::LeftMouseDragged, EventFlags::Option);
  rig.send(first);
  measure(state, event(EventType::LeftMouseDragged, EventFlags::Option), [&](InputEvent& e) { return rig.send(e); });
  if (!rig.observer->tapState.dragTrackingActive) state.SkipWithError("capture not running");
}
BENCHMARK(BM_Tap_LeftMouseDraggedCapture);

void BM_Floor_KeyDown(benchmark::State& state) {
  Floor f;
  measure(state, event(EventType::KeyDown, 0, 14), [&](InputEvent& e) { return f.tap->call(e); });
}
BENCHMARK(BM_Floor_KeyDown);

// Ordinary typing with three hotkeys configured: the key matches none of them.
void BM_Tap_KeyDown(benchmark::State& state) {
  Rig rig(Env{{"NORV_OBSERVER_SHORTCUTS", R"({"proofread":"cmd+shift+E","explain":"cmd+E","fix-it":"ctrl+option+F"})"}});
  measure(state, event(EventType::KeyDown, 0, 14), [&](InputEvent& e) { return rig.send(e); });
}
BENCHMARK(BM_Tap_KeyDown);

}  // namespace

BENCHMARK_MAIN();
