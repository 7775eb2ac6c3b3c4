// Laying out the marks of a web field measured through its content tree of 200, 500, 1,000 and
// 2,000 static-text leaves: Accessibility calls, virtual time (every call costs 0.1 ms, as an
// answer from another application may) and real time per layout, for a layout that walks the tree
// afresh (the pieces forgotten, as after an edit) and one that reuses the pieces, with leaves that
// answer bounds themselves or only through text markers. One issue per ten leaves, so the work
// grows with the tree; the goal is linear growth: time and calls per leaf flat from 200 to 2,000.
// The floor, measured in the same run, reads each node of the same tree once (role, then text or
// children): what any walk of the tree must pay.
#include <benchmark/benchmark.h>

#include <string>

#include "core/clock.h"
#include "core/event_loop.h"
#include "livecheck/norv_live_check.h"
#include "livecheck/text_geometry.h"
#include "platform/sim/sim_desktop.h"

namespace {

using namespace norv;

constexpr double kCallCost = 0.0001;

// Ten units a line, so each "abcd efgh " is one line and one leaf, all in one paragraph.
struct WebField {
  WebField(int leaves, bool leafBounds) : desktop(SimDesktop::create(loop)), platform(desktop->platform()) {
    for (int i = 0; i < leaves; ++i) text += u"abcd efgh ";
    const double height = 16.0 * leaves;
    SimApp& app = desktop->addApp(900, "com.example.Browser", "Browser");
    auto window = desktop->addWindow(app, "w", {0, 0, 800, height});
    auto area = desktop->newElement(app, "AXWebArea", window);
    area->frame = {0, 0, 800, height};
    element = desktop->addTextArea(app, area, text, {0, 0, 80, height});
    element->attributes["AXDOMIdentifier"] = std::u16string(u"composer");
    desktop->makeWebText(element, {.leafBounds = leafBounds});
    desktop->setFocus(app, element);
    AXValue v;
    platform.accessibility->copyAttribute(platform.accessibility->application(900), "AXFocusedUIElement", v);
    handle = v.element();
    app.latency = kCallCost;
    // The second word of every tenth line.
    for (int line = 5; line < leaves; line += 10) {
      std::int64_t start = line * 10 + 5;
      issues.push_back({"spelling:" + std::to_string(start) + ":efgh", start, start + 4, u"efgh", {u"eight"},
                        "spelling", std::nullopt, std::nullopt, "spellchecker"});
    }
  }
  long calls() const {
    long n = 0;
    for (const auto& [name, count] : desktop->axCalls) n += count;
    return n;
  }
  VirtualClock clock;
  EventLoop loop{clock, true};
  std::shared_ptr<SimDesktop> desktop;
  Platform platform;
  std::shared_ptr<SimElement> element;
  AXElement handle;
  std::u16string text;
  std::vector<NorvLiveIssue> issues;
};

// Arguments: leaves, leaves answer bounds themselves (1) or through markers (0), pieces forgotten
// before each layout (1) or kept (0).
void BM_LayoutThroughLeaves(benchmark::State& state) {
  const int leaves = static_cast<int>(state.range(0));
  WebField f(leaves, state.range(1) != 0);
  const bool fresh = state.range(2) != 0;
  NorvLiveCheckDeps deps;
  deps.loop = &f.loop;
  deps.platform = f.platform;
  auto engine = NorvLiveCheck::create(deps, {});
  engine->settings.enabled = true;
  engine->held.field = f.handle;
  engine->held.text = f.text;
  engine->held.issues = f.issues;
  engine->layout();  // the pieces, for the runs that keep them
  const long calls0 = f.calls();
  const double time0 = f.loop.now();
  for (auto _ : state) {
    if (fresh) engine->fixed.geometry->reset();
    engine->layout();
  }
  if (engine->marks.lastItems.size() != f.issues.size())
    state.SkipWithError(("marks missing: " + std::to_string(engine->marks.lastItems.size())).c_str());
  const auto layouts = static_cast<double>(state.iterations());
  state.counters["calls"] = static_cast<double>(f.calls() - calls0) / layouts;
  state.counters["calls_per_leaf"] = static_cast<double>(f.calls() - calls0) / layouts / leaves;
  state.counters["virtual_ms"] = (f.loop.now() - time0) * 1000 / layouts;
  state.counters["pieces"] = static_cast<double>(engine->fixed.geometry->pieces.size());
  state.counters["us_per_leaf"] = benchmark::Counter(1e-6 * leaves, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
  state.SetComplexityN(leaves);
}

// Reads each node of the same tree once: its role, then its text or its children.
void BM_TreeReadFloor(benchmark::State& state) {
  const int leaves = static_cast<int>(state.range(0));
  WebField f(leaves, true);
  Accessibility& ax = *f.platform.accessibility;
  const long calls0 = f.calls();
  for (auto _ : state) {
    std::vector<AXElement> stack{f.handle};
    while (!stack.empty()) {
      AXElement e = stack.back();
      stack.pop_back();
      AXValue role, value;
      ax.copyAttribute(e, "AXRole", role);
      if (role.plainString() && *role.plainString() == u"AXStaticText") {
        ax.copyAttribute(e, "AXValue", value);
      } else if (ax.copyAttribute(e, "AXChildren", value) == AXErr::Success) {
        if (auto list = value.get<AXValueList>())
          for (auto it = list->rbegin(); it != list->rend(); ++it) stack.push_back(it->element());
      }
      benchmark::DoNotOptimize(value);
    }
  }
  state.counters["calls"] = static_cast<double>(f.calls() - calls0) / static_cast<double>(state.iterations());
  state.counters["us_per_leaf"] = benchmark::Counter(1e-6 * leaves, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
  state.SetComplexityN(leaves);
}

void leafCounts(benchmark::internal::Benchmark* b, std::vector<std::int64_t> rest) {
  for (std::int64_t leaves : {200, 500, 1000, 2000}) {
    std::vector<std::int64_t> args{leaves};
    args.insert(args.end(), rest.begin(), rest.end());
    b->Args(args);
  }
}

void statistics(benchmark::internal::Benchmark* b) {
  b->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 1}); })->Apply(statistics);
BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {1, 0}); })->Apply(statistics);
BENCHMARK(BM_LayoutThroughLeaves)->Apply([](auto* b) { leafCounts(b, {0, 1}); })->Apply(statistics);
BENCHMARK(BM_TreeReadFloor)->Apply([](auto* b) { leafCounts(b, {}); })->Apply(statistics);

}  // namespace

BENCHMARK_MAIN();
