// Building and laying out a full suggestion card (header, three suggestions of which one wraps,
// two action buttons, a heads-up line, the footer), with the fixed text model and with FreeType;
// and a card with three rewrite options. The floor is building one empty stack view and sizing it.
// Run with --benchmark_repetitions=10 for medians and spread.
#include <benchmark/benchmark.h>

#include "overlay/live_card.h"
#include "platform/linux/freetype_text_metrics.h"

namespace norv {
namespace {

NorvLiveOverlayItem fullItem() {
  return {"grammar:12:their", "grammar", u"their",
          {u"they're", u"there", u"they are going to bring the notes to the meeting"},
          {{100, 200, 50, 20}}, u"Did you mean", std::nullopt};
}

std::vector<NorvLiveCardAction> actions() {
  return {{"alternatives", "Alternatives", "list.bullet", std::nullopt}, {"shorter", "Shorter", std::nullopt, 2}};
}

class Metrics {
 public:
  explicit Metrics(bool freeType) : saved_(textMetricsShared()) {
    if (freeType) setTextMetrics(makeFreeTypeTextMetrics());
    else setTextMetrics(std::make_shared<ModelTextMetrics>());
  }
  ~Metrics() { setTextMetrics(saved_); }

 private:
  std::shared_ptr<const TextMetrics> saved_;
};

void BM_FullCard(benchmark::State& state) {
  Metrics metrics(state.range(0) != 0);
  const auto item = fullItem();
  const auto list = actions();
  const std::optional<std::u16string> headsUp = u"Checking pauses in long documents";
  for (auto _ : state) {
    auto card = std::make_shared<NorvLiveCard>(item, false, std::nullopt, list, headsUp, 280);
    benchmark::DoNotOptimize(card->frame.height);
  }
}
BENCHMARK(BM_FullCard)->Arg(0)->Arg(1)->ArgName("freetype")->Unit(benchmark::kMicrosecond);

void BM_RewriteCard(benchmark::State& state) {
  Metrics metrics(state.range(0) != 0);
  const auto item = fullItem();
  const NorvAssistState assist = NorvAssistResults{
      u"Alternatives",
      {u"They're going to bring the notes to the meeting tomorrow.", u"They will bring the notes.",
       u"The notes are coming with them to tomorrow's meeting."},
      {{{0, 7}}, {{0, 4}, {5, 4}}, {{4, 5}}}};
  for (auto _ : state) {
    auto card = std::make_shared<NorvLiveCard>(item, false, assist, std::vector<NorvLiveCardAction>{}, std::nullopt, 300);
    benchmark::DoNotOptimize(card->frame.height);
  }
}
BENCHMARK(BM_RewriteCard)->Arg(0)->Arg(1)->ArgName("freetype")->Unit(benchmark::kMicrosecond);

void BM_FloorEmptyStack(benchmark::State& state) {
  for (auto _ : state) {
    auto stack = std::make_shared<StackView>(StackView::Orientation::Vertical);
    stack->setFrameSize(stack->measure(280.0));
    benchmark::DoNotOptimize(stack->frame.height);
  }
}
BENCHMARK(BM_FloorEmptyStack)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norv

BENCHMARK_MAIN();
