// One hover tick with 500 marks (1,000 bands) shown and a card open, on a desktop of 20 windows. It
// runs 30 times a second: the goal is under 1 ms. Three pointer places: on the open card (the tick
// stops before the hit test), on the open item's mark (the whole hit test) and away from everything
// (leaving). The floor is the window server's 1,000 hit queries alone, which every tick's visibility
// pass has to make.
#include <benchmark/benchmark.h>

#include "bench_support.h"

namespace norv {
namespace {

using bench::OverlayDesk;

struct Desk : OverlayDesk {
  std::vector<NorvLiveOverlayItem> list;

  Desk() : OverlayDesk(20) {
    for (int i = 0; i < 500; ++i) {
      double x = 10 + (i % 20) * 70, y = 10 + (i / 20 % 50) * 34;
      list.push_back({"spelling:" + std::to_string(i) + ":word", "spelling", u"word", {u"fix", u"fox", u"fax"},
                      {{x, y, 48, 16}, {x, y + 16, 24, 16}}, {}, {}});
    }
    overlay->show(list, {0, 0, 1440, 900}, 501);
  }
  // Opens the card of item 250 (in the middle of the screen) and puts the pointer at `where`.
  void openAndPoint(int where) {
    const auto& item = list[250];
    overlay->openCard(item);
    const Rect r = item.rects.front();
    const Rect card = overlay->cardPanel()->frame();
    Point p;
    if (where == 0) p = {card.x + card.width / 2, 900 - (card.y + card.height / 2)};
    else if (where == 1) p = {r.x + 4, r.y + 8};
    else p = {1435, 895};
    desktop->userMove(p);
  }
};

// Arg: 0 pointer on the card, 1 on the open mark, 2 away from card and marks.
void BM_HoverTickCardOpen(benchmark::State& state) {
  Desk desk;
  desk.openAndPoint(static_cast<int>(state.range(0)));
  // Virtual time stands still, so a card left by the pointer stays in its leaving state.
  for (auto _ : state) desk.overlay->pollPointer();
  if (!desk.overlay->openID()) state.SkipWithError("the card closed");
}
BENCHMARK(BM_HoverTickCardOpen)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_HoverFloorHitQueries(benchmark::State& state) {
  Desk desk;
  desk.openAndPoint(1);
  const std::int64_t panel = desk.overlay->underlineWindow()->windowNumber();
  const std::vector<Point> centres = desk.bandCentres();
  auto& server = desk.desktop->ui().windowServer();
  for (auto _ : state)
    for (auto p : centres) benchmark::DoNotOptimize(server.windowNumberAt(p, panel));
}
BENCHMARK(BM_HoverFloorHitQueries)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norv
BENCHMARK_MAIN();
