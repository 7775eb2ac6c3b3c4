// Health-check lines handled per second by the dispatcher, in process, in virtual time.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/event_loop.h"
#include "core/executor.h"
#include "core/io.h"
#include "observer/norv_observer.h"
#include "platform/sim/sim_desktop.h"
#include "support/sim_observer_deps.h"

namespace {

using namespace norv;

// Counts bytes without keeping them.
class NullOutput final : public LineOutput {
 public:
  void write(std::string_view text) override { bytes += text.size(); }
  std::size_t bytes = 0;
};

void BM_DispatchHealthCheck(benchmark::State& state) {
  VirtualClock clock;
  EventLoop loop(clock, true);
  ManualExecutor background;
  NullOutput out, err;
  auto desktop = SimDesktop::demo(loop);
  auto observer = NorvObserver::create(testing::simObserverDeps(loop, background, *desktop, out, err));
  const std::string line = R"({"type":"NORV_OBSERVER_HEALTH_CHECK","requestId":" a/b "})";
  for (auto _ : state) observer->handleIncomingText(line);
  state.SetItemsProcessed(state.iterations());
  state.counters["out_bytes_per_line"] = static_cast<double>(out.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DispatchHealthCheck);

}  // namespace

BENCHMARK_MAIN();
