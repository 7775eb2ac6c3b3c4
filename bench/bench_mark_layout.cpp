// Laying out 200 issues on a field of 20,000 UTF-16 units that answers "AXBoundsForRange" itself:
// time and Accessibility calls per layout, beside the floor of the same bounds questions asked alone.
// Two cases: the marks on screen are unchanged (measured and compared, not handed over), and the
// marks panel is gone (handed over again), both to an overlay that draws nothing; and the layout
// handed to the real overlay, against the floor of the bounds questions and the band paths.
//
// The simulated page works out each bounds answer by wrapping its text again, which took 97% of the
// layout's time and hid the engine's own cost in the ratio. A desktop answers out of our process, so
// here every "AXBoundsForRange" answer is asked of the page once and then repeated from a table
// (`AnsweredBounds`): the layouts and their floors ask the same questions and get the same answers,
// and what a layout costs over its floor is the engine's own work. The calls per layout
// (`ax_calls`, `bounds_calls`) are counted as the engine asks them. Goal: each layout close to its
// floor (ratio near 1).
//
//   build/bench/bench_mark_layout --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <tuple>

#include "bench_support.h"

namespace {

using namespace norv;
using namespace norv::bench;

constexpr int kIssues = 200;
constexpr std::size_t kLength = 20000;
constexpr std::size_t kLine = 80;  // units per line, the last one a line break

// An overlay that costs nothing and says whether its panel is on screen.
class NullOverlay final : public LiveOverlay {
 public:
  bool onScreen = true;
  int shows = 0;
  void show(const std::vector<NorvLiveOverlayItem>&, Rect, std::int32_t) override { ++shows; }
  void clear() override {}
  void discardWindow() override {}
  void showAssist(const NorvAssistState&, const std::string&) override {}
  Rect screenFrame(Rect) override { return {0, 0, 1440, 900}; }
  bool windowOnScreen() override { return onScreen; }
  bool marksOnScreen() override { return onScreen; }
  int coveredMarks() override { return 0; }
  bool targetWindowMoved() override { return false; }
  std::optional<std::string> coverDescription() override { return std::nullopt; }
  std::string diagnosticState() override { return {}; }
};

// The desktop's Accessibility, with each bounds answer worked out once and then repeated; counts every
// call by name.
class AnsweredBounds final : public Accessibility {
 public:
  explicit AnsweredBounds(Accessibility& inner) : inner_(inner) {}
  std::map<std::string, long> calls;
  long total() const {
    long n = 0;
    for (const auto& [name, count] : calls) n += count;
    return n;
  }

  AXError copyParameterizedAttribute(const AXElement& element, const std::string& name, const AXValue& parameter,
                                     AXValue& out) override {
    ++calls[name];
    const AXRange* range = parameter.get<AXRange>();
    if (name != "AXBoundsForRange" || !range || !element)
      return inner_.copyParameterizedAttribute(element, name, parameter, out);
    const auto key = std::make_tuple(element->identity(), range->location, range->length);
    auto it = bounds_.find(key);
    if (it == bounds_.end()) {
      Answer a;
      a.error = inner_.copyParameterizedAttribute(element, name, parameter, a.value);
      it = bounds_.emplace(key, std::move(a)).first;
    }
    out = it->second.value;
    return it->second.error;
  }
  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  AXElement systemWide() override { return inner_.systemWide(); }
  AXElement application(std::int32_t pid) override { return inner_.application(pid); }
  AXError copyAttribute(const AXElement& element, const std::string& name, AXValue& out) override {
    ++calls[name];
    return inner_.copyAttribute(element, name, out);
  }
  AXError setAttribute(const AXElement& element, const std::string& name, const AXValue& value) override {
    ++calls["set:" + name];
    return inner_.setAttribute(element, name, value);
  }
  AXError isAttributeSettable(const AXElement& element, const std::string& name, bool& out) override {
    ++calls["settable:" + name];
    return inner_.isAttributeSettable(element, name, out);
  }
  AXError copyAttributeNames(const AXElement& element, std::vector<std::string>& out) override {
    ++calls["names"];
    return inner_.copyAttributeNames(element, out);
  }
  AXError performAction(const AXElement& element, const std::string& action) override {
    ++calls["action:" + action];
    return inner_.performAction(element, action);
  }
  AXError pid(const AXElement& element, std::int32_t& out) override { return inner_.pid(element, out); }
  AXError setMessagingTimeout(const AXElement& element, float seconds) override {
    return inner_.setMessagingTimeout(element, seconds);
  }
  AXError createObserver(std::int32_t pid, AXObserverCallback callback, std::shared_ptr<AXObserver>& out) override {
    return inner_.createObserver(pid, std::move(callback), out);
  }
  AXError attributeValueCount(const AXElement& element, const std::string& name, std::int64_t& out) override {
    ++calls["count:" + name];
    return inner_.attributeValueCount(element, name, out);
  }
  AXError copyAttributeValues(const AXElement& element, const std::string& name, std::int64_t index,
                              std::int64_t maxCount, AXValueList& out) override {
    ++calls["values:" + name];
    return inner_.copyAttributeValues(element, name, index, maxCount, out);
  }
  AXError copyParameterizedAttributeNames(const AXElement& element, std::vector<std::string>& out) override {
    ++calls["parameterizedNames"];
    return inner_.copyParameterizedAttributeNames(element, out);
  }

 private:
  struct Answer {
    AXError error = AXErr::Success;
    AXValue value;
  };
  Accessibility& inner_;
  std::map<std::tuple<std::uint64_t, std::int64_t, std::int64_t>, Answer> bounds_;
};

// Words of five letters and a space in lines of 80 units, all in view; one issue of one word every
// hundred units.
struct Field : BenchDesktop {
  Field() {
    for (std::size_t i = 0; i < kLength; ++i)
      text.push_back(i % kLine == kLine - 1 ? u'\n' : i % 6 == 5 ? u' ' : static_cast<char16_t>(u'a' + i % 5));
    const double height = 16.0 * (kLength / kLine + 1);
    SimApp& app = desktop->addApp(900, "com.example.Big", "Big");
    auto window = desktop->addWindow(app, "w", {0, 0, 800, height + 40});
    element = desktop->addTextArea(app, window, text, {0, 20, 800, height});
    desktop->setFocus(app, element);
    platform.accessibility = &answered;
    handle = focusedElement(900);
    for (int i = 0; i < kIssues; ++i) {
      std::size_t start = static_cast<std::size_t>(i) * (kLength / kIssues) / 6 * 6;
      if (start % kLine > kLine - 7) start -= 6;  // keep every word whole on its line
      issues.push_back(spellingIssue(static_cast<std::int64_t>(start), text.substr(start, 5), u"abide"));
    }
  }
  AnsweredBounds answered{*desktop->platform().accessibility};
  std::shared_ptr<SimElement> element;
  AXElement handle;
  std::u16string text;
  std::vector<NorvLiveIssue> issues;
  // The ranges a layout asks the bounds of: each issue's word, then the probe (the first again).
  std::vector<AXRange> boundsQuestions() const {
    std::vector<AXRange> ranges;
    for (const auto& issue : issues) ranges.push_back({issue.start, issue.end - issue.start});
    ranges.push_back(ranges.front());
    return ranges;
  }
};

void BM_Layout(benchmark::State& state) {
  Field f;
  auto overlay = std::make_shared<NullOverlay>();
  overlay->onScreen = state.range(0) == 0;
  auto engine = engineHolding(f, f.handle, f.text, f.issues, [overlay] { return overlay; });
  engine->settings.enabled = true;
  engine->layout();  // the first hand-over
  if (engine->marks.lastItems.size() != kIssues) {
    state.SkipWithError(("items: " + std::to_string(engine->marks.lastItems.size())).c_str());
    return;
  }
  const long callsBefore = f.answered.total(), boundsBefore = f.answered.calls["AXBoundsForRange"];
  const int showsBefore = overlay->shows;
  std::int64_t layouts = 0;
  for (auto _ : state) {
    engine->layout();
    ++layouts;
  }
  state.counters["ax_calls"] = static_cast<double>(f.answered.total() - callsBefore) / static_cast<double>(layouts);
  state.counters["bounds_calls"] =
      static_cast<double>(f.answered.calls["AXBoundsForRange"] - boundsBefore) / static_cast<double>(layouts);
  state.counters["handovers"] = static_cast<double>(overlay->shows - showsBefore) / static_cast<double>(layouts);
}
BENCHMARK(BM_Layout)->ArgName("panelGone")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The layout handed to the real overlay every time: measured, then shown (the marks panel, one band
// layer per rectangle, the covered-marks pass). Set against BM_BoundsAndBandsFloor.
void BM_LayoutShown(benchmark::State& state) {
  Field f;
  f.desktop->screens.push_back({{0, 0, 1440, 900}, "", std::nullopt});
  auto engine = engineHolding(f, f.handle, f.text, f.issues, makeNorvLiveOverlayFactory(f.loop, f.desktop->ui()));
  engine->settings.enabled = true;
  engine->layout();
  if (engine->marks.lastItems.size() != kIssues) {
    state.SkipWithError(("items: " + std::to_string(engine->marks.lastItems.size())).c_str());
    return;
  }
  for (auto _ : state) {
    engine->marks.lastItems.clear();  // seen as changed: handed over and drawn again
    engine->layout();
  }
  auto* overlay = dynamic_cast<NorvLiveOverlay*>(&engine->overlay());
  state.counters["bands"] = overlay ? static_cast<double>(overlay->lines().size()) : 0;
  NorvLiveOverlay::resetForTesting();
}
BENCHMARK(BM_LayoutShown)->Unit(benchmark::kMicrosecond);

// The floor of BM_LayoutShown: the bounds questions, and the band paths of the rectangles they give.
void BM_BoundsAndBandsFloor(benchmark::State& state) {
  Field f;
  Accessibility& ax = *f.platform.accessibility;
  const std::vector<AXRange> ranges = f.boundsQuestions();
  const Color fill = Color::fromHex(0xDB2777, 0.72);
  for (auto _ : state) {
    std::uint64_t index = 0;
    for (const auto& r : ranges) {
      AXValue bounds;
      benchmark::DoNotOptimize(ax.copyParameterizedAttribute(f.handle, "AXBoundsForRange", r, bounds));
      auto rect = bounds.get<Rect>();
      if (!rect) continue;
      NorvInkRandom random("spelling", index++);
      benchmark::DoNotOptimize(NorvLiveOverlay::highlighter({rect->x, 900 - rect->maxY(), rect->width, rect->height},
                                                            fill, random));
    }
  }
}
BENCHMARK(BM_BoundsAndBandsFloor)->Unit(benchmark::kMicrosecond);

// The floor: the same 201 bounds questions (one per issue's word and the probe), nothing else.
void BM_BoundsFloor(benchmark::State& state) {
  Field f;
  Accessibility& ax = *f.platform.accessibility;
  const std::vector<AXRange> ranges = f.boundsQuestions();
  for (auto _ : state) {
    for (const auto& r : ranges) {
      AXValue bounds;
      benchmark::DoNotOptimize(ax.copyParameterizedAttribute(f.handle, "AXBoundsForRange", r, bounds));
      benchmark::DoNotOptimize(bounds);
    }
  }
  state.counters["ax_calls"] = static_cast<double>(ranges.size());
}
BENCHMARK(BM_BoundsFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
