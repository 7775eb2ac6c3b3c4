// Building and laying out a full suggestion card (header, three suggestions of which one wraps,
// two action buttons, a heads-up line, the footer), with the fixed text model and with FreeType;
// and a card with three rewrite options. Each card's floor is the same texts in the same fonts and
// widths as plain labels in one vertical stack (the footer's two side by side), measured and laid
// out the way the card finishes: what the card adds over it is its rows, palette, symbols, dividers
// and callbacks. Compare each card with the floor of the same name and text model.
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for medians and spread.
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

// The card's texts as plain labels, `inner` wide, in one stack laid out and sized as the card does.
class PlainLabels {
 public:
  explicit PlainLabels(double width) : inner_(width - 12) {
    stack_->orientation = StackView::Orientation::Vertical;
    stack_->alignment = StackView::Alignment::Leading;
    stack_->spacing = 0;
    stack_->edgeInsets = {6, 6, 6, 6};
  }
  void line(std::u16string text, double size, FontWeight weight) {
    add(Label::oneLine(std::move(text), Font{size, weight}, Color{}));
  }
  void wrapping(AttributedString text) { add(Label::wrapping(std::move(text), inner_ - 16)); }
  double finish() {
    auto footer = std::make_shared<StackView>(StackView::Orientation::Horizontal);
    footer->addArrangedSubview(Label::oneLine(u"Ignore", Font{12, FontWeight::Regular}, Color{}));
    footer->addArrangedSubview(Label::oneLine(u"Turn off checking", Font{12, FontWeight::Regular}, Color{}));
    add(footer);
    stack_->fixedWidth = inner_ + 12;
    stack_->layoutSubtreeIfNeeded();
    stack_->setFrameSize(stack_->measure(stack_->fixedWidth));
    return stack_->frame.height;
  }

 private:
  void add(std::shared_ptr<View> view) {
    view->fixedWidth = inner_;
    stack_->addArrangedSubview(std::move(view));
  }
  double inner_;
  std::shared_ptr<StackView> stack_ = std::make_shared<StackView>();
};

void BM_FullCardFloor(benchmark::State& state) {
  Metrics metrics(state.range(0) != 0);
  const auto item = fullItem();
  for (auto _ : state) {
    PlainLabels labels(280);
    labels.line(*item.reason, 12, FontWeight::Semibold);
    labels.line(item.suggestions[0], 13, FontWeight::Semibold);
    labels.line(item.suggestions[1], 13, FontWeight::Semibold);
    labels.wrapping(AttributedString(item.suggestions[2], {{13, FontWeight::Semibold}, Color{}}));
    labels.line(u"Alternatives", 12, FontWeight::Medium);
    labels.line(u"Shorter", 12, FontWeight::Medium);
    labels.line(u"2", 9, FontWeight::Semibold);
    labels.line(u"Checking pauses in long documents", 12, FontWeight::Regular);
    benchmark::DoNotOptimize(labels.finish());
  }
}
BENCHMARK(BM_FullCardFloor)->Arg(0)->Arg(1)->ArgName("freetype")->Unit(benchmark::kMicrosecond);

void BM_RewriteCardFloor(benchmark::State& state) {
  Metrics metrics(state.range(0) != 0);
  const auto item = fullItem();
  const std::vector<std::pair<std::u16string, std::vector<NorvTextRange>>> options = {
      {u"They're going to bring the notes to the meeting tomorrow.", {{0, 7}}},
      {u"They will bring the notes.", {{0, 4}, {5, 4}}},
      {u"The notes are coming with them to tomorrow's meeting.", {{4, 5}}}};
  for (auto _ : state) {
    PlainLabels labels(300);
    labels.line(*item.reason, 12, FontWeight::Semibold);
    labels.line(u"Alternatives", 11, FontWeight::Semibold);
    for (const auto& [text, ranges] : options) {
      AttributedString styled(text, {{13, FontWeight::Regular}, Color{}});
      for (const auto& r : ranges)
        styled.setStyle(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length),
                        {{13, FontWeight::Semibold}, Color{}});
      labels.wrapping(std::move(styled));
    }
    benchmark::DoNotOptimize(labels.finish());
  }
}
BENCHMARK(BM_RewriteCardFloor)->Arg(0)->Arg(1)->ArgName("freetype")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace norv

BENCHMARK_MAIN();
