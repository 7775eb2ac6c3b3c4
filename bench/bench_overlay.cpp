// The overlay's two hot paths.
// 1. Rebuilding the marks of 500 and 5,000 items (two fragments each) through show(), beside the
//    floor of building the same band paths alone (generator and path, no layers, no visibility pass)
//    and the floor of those paths plus one visibility pass over the shown bands. The goal is 3x the
//    second floor or less, and time per item flat from 500 to 5,000 items.
// 2. One visibility pass (a hover tick's refresh) over N bands on a desktop of W windows, beside the
//    floor of the window server's N hit queries alone. It runs 30 times a second: the goal is under
//    1 ms for 1,000 bands and 20 windows.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench_support.h"

namespace norv {
namespace {

using Desk = bench::OverlayDesk;

// `count` items with two fragments each, laid over the screen in 8x16 cells.
std::vector<NorvLiveOverlayItem> items(int count) {
  std::vector<NorvLiveOverlayItem> out;
  for (int i = 0; i < count; ++i) {
    double x = 10 + (i % 20) * 70, y = 10 + (i / 20 % 50) * 17;
    out.push_back({"spelling:" + std::to_string(i) + ":word", "spelling", u"word", {u"fix"},
                   {{x, y, 48, 16}, {x, y + 16, 24, 16}}, {}, {}});
  }
  return out;
}

void BM_RebuildMarks(benchmark::State& state) {
  Desk desk(20);
  auto list = items(static_cast<int>(state.range(0)));
  for (auto _ : state) desk.overlay->show(list, {0, 0, 1440, 900}, 501);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RebuildMarks)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The band paths of every fragment, as the overlay draws them (generator and path, no layers).
void buildPaths(const std::vector<NorvLiveOverlayItem>& list) {
  for (auto& item : list)
    for (std::size_t i = 0; i < item.rects.size(); ++i) {
      NorvInkRandom g(item.id, i);
      const Rect r = item.rects[i];
      const double xL = r.x - 1, xR = r.maxX() + 1;
      const int n = std::max(2, static_cast<int>((xR - xL) / 14));
      Path path;
      path.elements.reserve(static_cast<std::size_t>(2 * n + 4));
      path.moveTo({xL + g.next(0, 1), r.y + g.next(-0.12, 0.12)});
      for (int k = 1; k <= n; ++k) path.lineTo({xL + (xR - xL) * k / n, r.y + g.next(-0.12, 0.12)});
      path.quadCurveTo({xR - g.next(0, 1), r.y + 1.5 + g.next(-0.12, 0.12)}, {xR + 1, r.y + 0.75});
      for (int k = n - 1; k >= 0; --k) path.lineTo({xL + (xR - xL) * k / n, r.y + 1.5 + g.next(-0.12, 0.12)});
      path.quadCurveTo({xL + g.next(0, 1), r.y}, {xL - 1, r.y + 0.75});
      path.close();
      benchmark::DoNotOptimize(path);
    }
}

void BM_RebuildFloorPathsAlone(benchmark::State& state) {
  auto list = items(static_cast<int>(state.range(0)));
  for (auto _ : state) buildPaths(list);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RebuildFloorPathsAlone)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The paths plus one visibility pass (a hover tick) over the same items, already shown.
void BM_RebuildFloorPathsAndVisibility(benchmark::State& state) {
  Desk desk(20);
  auto list = items(static_cast<int>(state.range(0)));
  desk.overlay->show(list, {0, 0, 1440, 900}, 501);
  for (auto _ : state) {
    buildPaths(list);
    desk.overlay->pollPointer();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RebuildFloorPathsAndVisibility)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Args: bands, windows.
void BM_VisibilityPass(benchmark::State& state) {
  Desk desk(static_cast<int>(state.range(1)));
  desk.overlay->show(items(static_cast<int>(state.range(0) / 2)), {0, 0, 1440, 900}, 501);
  for (auto _ : state) desk.overlay->pollPointer();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VisibilityPass)
    ->Args({1000, 20})
    ->Args({100, 20})
    ->Args({4000, 20})
    ->Args({1000, 5})
    ->Args({1000, 80})
    ->Unit(benchmark::kMicrosecond);

void BM_VisibilityFloorHitQueries(benchmark::State& state) {
  Desk desk(static_cast<int>(state.range(1)));
  desk.overlay->show(items(static_cast<int>(state.range(0) / 2)), {0, 0, 1440, 900}, 501);
  const std::int64_t panel = desk.overlay->underlineWindow()->windowNumber();
  const std::vector<Point> centres = desk.bandCentres();
  auto& server = desk.desktop->ui().windowServer();
  for (auto _ : state)
    for (auto p : centres) benchmark::DoNotOptimize(server.windowNumberAt(p, panel));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VisibilityFloorHitQueries)->Args({1000, 20})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norv
BENCHMARK_MAIN();
